#include <algorithm>
#include <numeric>

#include "app/routes/routes.hpp"
#include "config/settings.hpp"
#include "platform/json/text_form.hpp"
#include "platform/log/logger.hpp"
#include "platform/sql/convert/holders.hpp"

namespace velq::routes {
namespace {

SelectResult failure(std::string message) { return {"error", std::move(message), json::Value(json::Map{})}; }

json::Value cell_value(sql::convert::Cell&& cell) {
    return std::visit([](auto&& value) { return json::Value(std::move(value)); }, std::move(cell));
}

}  // namespace

SelectResult databaseSelectQuery(sql::Database& database, std::string_view statement) {
    auto opened = database.query(statement);
    if (!opened) return failure(opened.error().message);
    sql::Rows& rows = opened.value();

    const auto& columns = rows.columns();
    std::vector<sql::convert::Holder> holders;
    holders.reserve(columns.size());
    for (const auto& column : columns) holders.push_back(sql::convert::holder_for(column.type_name));

    json::List list;
    while (rows.next()) {
        const auto& values = rows.row();
        json::Map object;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            auto scanned = sql::convert::scan(holders[i], values[i]);
            if (!scanned.ok) return failure(sql::convert::scan_error(i, columns[i].name, scanned.error));
            // A later column of the same name replaces an earlier one.
            object.insert_or_assign(columns[i].name, cell_value(std::move(scanned.cell)));
        }
        list.push_back(json::Value(std::move(object)));
    }
    // A read that failed part-way is an error, not a shorter result.
    if (rows.error()) return failure(rows.error()->message);

    json::Map data;
    data.emplace("rows", json::Value(std::move(list)));
    SelectResult result{"success", "Query successful", json::Value(std::move(data))};
    if (config::Debug) log::print(json::to_text_form(result.data));
    return result;
}

}  // namespace velq::routes
