#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/routes/row_shape.hpp"
#include "platform/json/byte_writer.hpp"
#include "platform/sql/convert/holder_cells.hpp"
#include "platform/sql/driver.hpp"

namespace velq::routes {

// Writes the rows of a result as a JSON list of objects, straight from the
// driver's current row: keys in byte order (see row_shape.hpp), each cell in the
// form of its column's holder. The list can be written in pieces, each ending
// between rows. When `text_form` is given, the rows' plain text form for the
// debug log is appended to it too.
//
// A write fails when a cell cannot be read or converted, or reading stopped
// early; what was written is then no reply.
class RowsWriter {
public:
    // `out` is where every piece goes; it must outlive the writer.
    RowsWriter(sql::ResultSet& result, std::string& out, std::string* text_form);
    ~RowsWriter();
    RowsWriter(const RowsWriter&) = delete;
    RowsWriter& operator=(const RowsWriter&) = delete;

    // Writes rows until `out` holds at least `limit` bytes or the list is done.
    // With `paused` given it never waits for the database: it stops where the
    // next row has not arrived and says in `paused` what to wait for. It also
    // stops between rows once `until` has passed.
    sql::MaybeError write(std::size_t limit, sql::SocketWait* paused = nullptr,
                          std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
    // The closing bracket has been written.
    bool done() const { return done_; }

private:
    class TextFormRows;
    using Converters = std::vector<std::unique_ptr<sql::CellSink>>;

    void write_hidden();
    std::string failure_of_row();

    sql::ResultSet& result_;
    std::string& out_;
    json::ByteWriter writer_;  // writes to out_ during write()
    const RowShape shape_;
    const std::vector<std::string> openers_;  // `{"key":` or `,"key":`, each key escaped once
    // What the row loop needs of each key, side by side.
    struct KeyCell {
        std::string_view opener;
        std::size_t source;
        sql::CellSink* converter;
    };
    std::vector<KeyCell> key_cells_;
    std::string hidden_out_;  // hidden columns are converted too, for their failures, but not shown
    json::ByteWriter hidden_writer_;
    sql::convert::CellFailure failure_;
    Converters converters_;  // each column's, chosen once from its type
    std::unique_ptr<TextFormRows> text_rows_;
    bool started_ = false;
    bool first_row_ = true;
    bool done_ = false;
};

// The whole list at once.
sql::MaybeError write_rows(sql::ResultSet& result, std::string& out, std::string* text_form);

}  // namespace velq::routes
