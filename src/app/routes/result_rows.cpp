#include "app/routes/result_rows.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "platform/json/cells.hpp"
#include "platform/json/writer.hpp"

namespace velq::routes {
namespace {

using sql::convert::CellFailure;

// The converter goes on reporting into `failure` at each read, so that object has to outlive it.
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

// A writer's writing to its string, for a scope.
class WritingTo {
public:
    WritingTo(json::ByteWriter& writer, std::string& out) : writer_(writer) { writer_.start(out); }
    ~WritingTo() { writer_.stop(); }
    WritingTo(const WritingTo&) = delete;
    WritingTo& operator=(const WritingTo&) = delete;

private:
    json::ByteWriter& writer_;
};

}  // namespace

// The debug log's form of the rows: [map[key:value ...] map[...]].
class RowsWriter::TextFormRows {
public:
    TextFormRows(std::string& out, const std::vector<sql::Column>& columns, const RowShape& shape)
        : out_(out), shape_(shape), converters_(columns.size()) {
        // Columns without a key get no converter here and their slots stay null, so add_row may
        // read just the columns in shape.source.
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

RowsWriter::RowsWriter(sql::ResultSet& result, std::string& out, std::string* text_form)
    : result_(result), out_(out), shape_(row_shape(result.columns())), openers_(key_openers(shape_.keys)),
      converters_(result.columns().size()) {
    const std::vector<sql::Column>& columns = result.columns();
    for (std::size_t source : shape_.source) {
        converters_[source] = converter_of(columns[source], json::JsonCells(writer_), failure_);
    }
    for (std::size_t column : shape_.hidden) {
        converters_[column] = converter_of(columns[column], json::JsonCells(hidden_writer_), failure_);
    }
    key_cells_.reserve(openers_.size());
    for (std::size_t k = 0; k < openers_.size(); ++k) {
        key_cells_.push_back(KeyCell{openers_[k], shape_.source[k], converters_[shape_.source[k]].get()});
    }
    if (text_form) text_rows_ = std::make_unique<TextFormRows>(*text_form, columns, shape_);
}

RowsWriter::~RowsWriter() = default;

sql::MaybeError RowsWriter::write(std::size_t limit, sql::SocketWait* paused,
                                  std::chrono::steady_clock::time_point until) {
    if (paused) *paused = {};
    if (done_) return std::nullopt;
    // out_ is a plain string again whenever write() returns, however it returns.
    const WritingTo writing(writer_, out_);
    if (!std::exchange(started_, true)) writer_.push_back('[');
    // The clock is read every few rows: a row costs far less than reading it.
    constexpr unsigned rows_per_look = 8;
    const bool timed = until != std::chrono::steady_clock::time_point::max();
    for (unsigned row = 0; writer_.size() < limit; ++row) {
        if (paused && (*paused = result_.ready())) return std::nullopt;
        if (timed && row % rows_per_look == rows_per_look - 1 && std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        if (!result_.advance()) {
            // A read that failed part-way is an error, not a shorter result.
            if (result_.error()) return result_.error();
            writer_.push_back(']');
            if (text_rows_) text_rows_->finish();
            done_ = true;
            return std::nullopt;
        }
        if (!std::exchange(first_row_, false)) writer_.push_back(',');
        if (openers_.empty()) writer_.push_back('{');
        for (const KeyCell& key : key_cells_) {
            writer_.append(key.opener);
            result_.read(key.source, *key.converter);
        }
        writer_.push_back('}');
        if (!shape_.hidden.empty()) write_hidden();
        if (failure_) return sql::Error{failure_of_row()};
        if (text_rows_) text_rows_->add_row(result_);
    }
    return std::nullopt;
}

void RowsWriter::write_hidden() {
    {
        const WritingTo writing(hidden_writer_, hidden_out_);
        for (std::size_t column : shape_.hidden) result_.read(column, *converters_[column]);
    }
    hidden_out_.clear();
}

// The failure a row reports, found by reading it again column by column: that of
// its first unreadable cell, else that of the first cell its column's holder
// cannot take. Hidden columns count too.
std::string RowsWriter::failure_of_row() {
    const std::vector<sql::Column>& columns = result_.columns();
    std::string first_seen = failure_.message();
    const WritingTo writing(hidden_writer_, hidden_out_);
    std::optional<std::string> unconvertible;
    for (std::size_t column = 0; column < columns.size(); ++column) {
        failure_.clear();
        result_.read(column, *converters_[column]);
        if (!failure_) continue;
        if (failure_.kind() == CellFailure::Kind::unreadable) return failure_.message();
        if (!unconvertible) unconvertible = sql::convert::scan_error(column, columns[column].name, failure_.message());
    }
    return unconvertible.value_or(std::move(first_seen));
}

// With the largest possible limit and no pause pointer, a single call runs until the rows end or
// an error occurs.
sql::MaybeError write_rows(sql::ResultSet& result, std::string& out, std::string* text_form) {
    return RowsWriter(result, out, text_form).write(std::numeric_limits<std::size_t>::max());
}

}  // namespace velq::routes
