#include "app/routes/result_rows.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/routes/row_shape.hpp"
#include "platform/json/cells.hpp"
#include "platform/json/writer.hpp"
#include "platform/sql/convert/holder_cells.hpp"

namespace velq::routes {
namespace {

using sql::convert::CellFailure;
using Converters = std::vector<std::unique_ptr<sql::CellSink>>;

template <class Out>
std::unique_ptr<sql::CellSink> converter_of(const sql::Column& column, Out out, CellFailure& failure) {
    return sql::convert::make_converter(sql::convert::holder_for(column.type_name), std::move(out), failure);
}

// `{"key":` for the first key, `,"key":` for the others: each key escaped once.
std::vector<std::string> key_openers(const std::vector<std::string>& keys) {
    std::vector<std::string> openers;
    openers.reserve(keys.size());
    for (const std::string& key : keys) {
        std::string opener = openers.empty() ? "{" : ",";
        json::write_string(opener, key);
        opener.push_back(':');
        openers.push_back(std::move(opener));
    }
    return openers;
}

// The failure a row reports, found by reading it again column by column: that of
// its first unreadable cell, else that of the first cell its column's holder
// cannot take. Hidden columns count too.
std::string failure_of_row(sql::ResultSet& result, const Converters& converters, CellFailure& failure) {
    const std::vector<sql::Column>& columns = result.columns();
    std::string first_seen = failure.message();
    std::optional<std::string> unconvertible;
    for (std::size_t column = 0; column < columns.size(); ++column) {
        failure.clear();
        result.read(column, *converters[column]);
        if (!failure) continue;
        if (failure.kind() == CellFailure::Kind::unreadable) return failure.message();
        if (!unconvertible) unconvertible = sql::convert::scan_error(column, columns[column].name, failure.message());
    }
    return unconvertible.value_or(std::move(first_seen));
}

// The debug log's form of the rows: [map[key:value ...] map[...]].
class TextFormRows {
public:
    TextFormRows(std::string& out, const std::vector<sql::Column>& columns, const RowShape& shape)
        : out_(out), shape_(shape), converters_(columns.size()) {
        for (std::size_t source : shape.source) {
            converters_[source] = converter_of(columns[source], json::PlainCells(out), failure_);
        }
        out_.push_back('[');
    }

    void add_row(sql::ResultSet& result) {
        out_.append(first_ ? "map[" : " map[");
        first_ = false;
        for (std::size_t k = 0; k < shape_.keys.size(); ++k) {
            if (k != 0) out_.push_back(' ');
            out_.append(shape_.keys[k]);
            out_.push_back(':');
            result.read(shape_.source[k], *converters_[shape_.source[k]]);
        }
        out_.push_back(']');
    }

    void finish() { out_.push_back(']'); }

private:
    std::string& out_;
    const RowShape& shape_;
    CellFailure failure_;  // the JSON pass has seen the same cells
    Converters converters_;
    bool first_ = true;
};

}  // namespace

sql::MaybeError write_rows(sql::ResultSet& result, json::ByteSink& sink, std::string* text_form) {
    const std::vector<sql::Column>& columns = result.columns();
    const RowShape shape = row_shape(columns);
    const std::vector<std::string> openers = key_openers(shape.keys);
    std::string& out = sink.buffer();
    std::string hidden_out;  // hidden columns are converted too, for their failures, but not shown

    // Each column's converter, chosen once from its type.
    CellFailure failure;
    Converters converters(columns.size());
    for (std::size_t source : shape.source) converters[source] = converter_of(columns[source], json::JsonCells(out), failure);
    for (std::size_t column : shape.hidden) {
        converters[column] = converter_of(columns[column], json::JsonCells(hidden_out), failure);
    }
    std::optional<TextFormRows> text_rows;
    if (text_form) text_rows.emplace(*text_form, columns, shape);

    out.push_back('[');
    for (bool first = true; result.advance(); first = false) {
        if (!first) out.push_back(',');
        if (openers.empty()) out.push_back('{');
        for (std::size_t k = 0; k < openers.size(); ++k) {
            out.append(openers[k]);
            result.read(shape.source[k], *converters[shape.source[k]]);
        }
        out.push_back('}');
        for (std::size_t column : shape.hidden) result.read(column, *converters[column]);
        hidden_out.clear();
        if (failure) return sql::Error{failure_of_row(result, converters, failure)};
        if (text_rows) text_rows->add_row(result);
        sink.boundary();
    }
    // A read that failed part-way is an error, not a shorter result.
    if (result.error()) return result.error();
    out.push_back(']');
    if (text_rows) text_rows->finish();
    return std::nullopt;
}

}  // namespace velq::routes
