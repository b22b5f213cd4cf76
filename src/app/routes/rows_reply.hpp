#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "app/routes/result_rows.hpp"
#include "platform/http/body_source.hpp"
#include "platform/sql/async_hooks.hpp"
#include "platform/sql/rows.hpp"

namespace velq::routes {

// A reply no larger than this goes out whole, with its length, and a failure up
// to here still gets the error envelope; past it the reply is sent in pieces of
// about this size while the rows are read.
constexpr std::size_t whole_reply_limit = 64 * 1024;

// The reply to a query that opened: the success envelope around its rows, made
// in pieces. The statement's connection goes back to the pool as soon as the rows
// end or fail.
class RowsReply final : public http::BodySource {
public:
    RowsReply(sql::Rows rows, std::string callback, bool debug_log);
    ~RowsReply() override;

    // Adds to the reply until at least `limit` bytes wait or it is complete. With
    // `paused` given it never waits for the database, and it stops between rows
    // once `until` has passed (RowsWriter::write).
    sql::MaybeError fill(std::size_t limit, sql::SocketWait* paused = nullptr,
                         std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
    bool complete() const { return complete_; }
    // Bytes made and not yet taken.
    std::size_t waiting() const { return buffer_.size(); }
    // Ends the quick try the rows were opened in (sql::Rows::end_quick_try).
    void end_quick_try() {
        if (rows_) rows_->end_quick_try();
    }
    // Rows left before their end are then closed through `run`: closing them may
    // wait for the server (the rest read, or the statement cancelled), which the
    // caller's thread must not.
    void close_elsewhere(sql::RunBlocking run) { close_elsewhere_ = std::move(run); }
    // The further pieces are made by next_now() on the connection's thread (the
    // rows' driver waits through an event loop). Rows that fail before their end
    // are then closed with the reply, which the server destroys on a thread that
    // may wait.
    void make_pieces_without_waiting() { pieces_without_waiting_ = true; }
    // Moves the bytes made since the last take into `out`, which must be empty.
    void take(std::string& out);

    Piece next(std::string& out) override;
    bool may_wait() const override { return rows_ && rows_->result().statements_follow(); }
    bool waits_on_sockets() const override { return pieces_without_waiting_; }
    Piece next_now(std::string& out, Wait& wait, std::chrono::steady_clock::time_point until) override;

private:
    void finish();
    void release_rows(bool before_their_end);

    std::string callback_;
    std::string buffer_;
    std::string text_form_;  // for the debug log
    bool debug_log_;
    bool complete_ = false;
    bool pieces_without_waiting_ = false;
    std::optional<sql::Rows> rows_;
    std::optional<RowsWriter> writer_;  // writes rows_ into buffer_
    sql::RunBlocking close_elsewhere_;
};

}  // namespace velq::routes
