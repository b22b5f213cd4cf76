#include "app/routes/rows_reply.hpp"

#include <memory>
#include <utility>

#include "api/response.hpp"
#include "platform/log/logger.hpp"

namespace velq::routes {

RowsReply::RowsReply(sql::Rows rows, std::string callback, bool debug_log)
    : callback_(std::move(callback)), debug_log_(debug_log), rows_(std::move(rows)) {
    writer_.emplace(rows_->result(), buffer_, debug_log_ ? &text_form_ : nullptr);
    api::OpenEnvelope(buffer_, callback_, "success", "Query successful");
    buffer_.append(R"({"rows":)");
}

RowsReply::~RowsReply() {
    writer_.reset();  // before the rows it reads
}

sql::MaybeError RowsReply::fill(std::size_t limit, sql::SocketWait* paused, std::chrono::steady_clock::time_point until) {
    if (complete_) return std::nullopt;
    sql::MaybeError failure = writer_->write(limit, paused, until);
    if (!failure && paused && *paused) return std::nullopt;
    if (failure || writer_->done()) {
        writer_.reset();
        release_rows(failure.has_value());
    }
    if (failure) return failure;
    if (!writer_) finish();
    return std::nullopt;
}

void RowsReply::release_rows(bool before_their_end) {
    // The connection goes back to the pool once the rows are closed.
    if (before_their_end && pieces_without_waiting_) return;  // closed with the reply
    if (!before_their_end || !close_elsewhere_) return rows_.reset();
    auto rows = std::make_shared<sql::Rows>(std::move(*rows_));
    rows_.reset();
    close_elsewhere_([rows]() mutable { rows.reset(); });
}

void RowsReply::finish() {
    buffer_.push_back('}');
    api::CloseEnvelope(buffer_, callback_);
    if (debug_log_) log::print("map[rows:" + text_form_ + "]");
    complete_ = true;
}

void RowsReply::take(std::string& out) {
    // The swap would discard whatever `out` still held.
    out.swap(buffer_);
    buffer_.clear();
}

http::BodySource::Piece RowsReply::next(std::string& out) {
    if (fill(whole_reply_limit)) return Piece::failed;
    take(out);
    return complete_ ? Piece::last : Piece::more;
}

http::BodySource::Piece RowsReply::next_now(std::string& out, Wait& wait, std::chrono::steady_clock::time_point until) {
    sql::SocketWait paused;
    if (fill(whole_reply_limit, &paused, until)) return Piece::failed;
    // What came so far is kept until a whole piece is made, as next() makes them.
    if (paused) {
        wait = Wait{paused.socket, paused.what != sql::SocketWait::For::reading};
        return Piece::waiting;
    }
    take(out);
    return complete_ ? Piece::last : Piece::more;
}

}  // namespace velq::routes
