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

// Built in place: a cell is moved once, from the scanned row into the table.
void append_cell(json::List& cells, sql::convert::Cell&& cell) {
    std::visit([&cells](auto&& value) { cells.emplace_back(std::move(value)); }, std::move(cell));
}

// The keys of every row object, settled once per query: each column name once, in
// byte order, taken from its rightmost column (a later column of the same name wins).
struct RowShape {
    std::vector<std::string> keys;
    std::vector<std::size_t> source;  // the column each key takes its value from
};

RowShape row_shape(const std::vector<sql::Column>& columns) {
    std::vector<std::size_t> order(columns.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return columns[a].name < columns[b].name; });
    RowShape shape;
    for (std::size_t column : order) {
        if (!shape.keys.empty() && shape.keys.back() == columns[column].name) {
            shape.source.back() = column;  // stable order: the later column comes last
            continue;
        }
        shape.keys.push_back(columns[column].name);
        shape.source.push_back(column);
    }
    return shape;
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
    RowShape shape = row_shape(columns);

    json::Table table;
    std::vector<sql::convert::Cell> scanned_row(columns.size());
    while (rows.next()) {
        auto& values = rows.row();
        // Every column is scanned, in order, even one whose name a later column takes over.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            auto scanned = sql::convert::scan(holders[i], std::move(values[i]));
            if (!scanned.ok) return failure(sql::convert::scan_error(i, columns[i].name, scanned.error));
            scanned_row[i] = std::move(scanned.cell);
        }
        for (std::size_t source : shape.source) append_cell(table.cells, std::move(scanned_row[source]));
        if (columns.empty()) ++table.empty_rows;
    }
    // A read that failed part-way is an error, not a shorter result.
    if (rows.error()) return failure(rows.error()->message);

    table.keys = std::move(shape.keys);
    json::Map data;
    data.emplace("rows", json::Value(std::move(table)));
    SelectResult result{"success", "Query successful", json::Value(std::move(data))};
    if (config::Debug) log::print(json::to_text_form(result.data));
    return result;
}

}  // namespace velq::routes
