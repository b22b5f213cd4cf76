/*
 * Drives a statement text through the client's start and continue calls as a state machine. step()
 * loops over the stages until a call would block, keeps that call's status in `waiting_`, and
 * resumes the same call next time. With all_results, an UPDATE followed by a SELECT goes through
 * sending, looking, moving_on, looking, dropping, moving_on and finished. After a failed read, the
 * draining stages empty the connection while the first failure is kept.
 */
#include "platform/sql/mysql/text_steps.hpp"

#include <utility>

#include "platform/sql/mysql/errors.hpp"

namespace velq::sql::mysql {

SocketWait socket_wait(MYSQL* mysql, int status) {
    // my_socket is an int on POSIX systems.
    const int socket = static_cast<int>(mysql_get_socket(mysql));
    // An exceptional condition is waited for as a read.
    const bool read = (status & (MYSQL_WAIT_READ | MYSQL_WAIT_EXCEPT)) != 0;
    const bool write = (status & MYSQL_WAIT_WRITE) != 0;
    if (read && write) return SocketWait::either(socket);
    if (write) return SocketWait::writing(socket);
    // A time-out alone comes with a read the client waits for.
    return SocketWait::reading(socket);
}

// The text is copied because sending may span several step() calls. `rest` starts at moving_on, as
// its first result was already read by someone else.
TextSteps::TextSteps(MYSQL* mysql, Goal goal, std::string_view text)
    : mysql_(mysql), text_(text), goal_(goal), stage_(goal == Goal::rest ? Stage::moving_on : Stage::sending) {}

TextSteps::~TextSteps() {
    while (waiting_ != 0) {
        block_on(socket_wait(mysql_, waiting_));
        // The stage tells which call was left part-way, so each one must be continued by its own
        // function.
        switch (stage_) {
            case Stage::sending:
                waiting_ = mysql_real_query_cont(&returned_, mysql_, waiting_);
                break;
            case Stage::dropping:
            case Stage::draining_rows:
                waiting_ = mysql_fetch_row_cont(&row_, result_.get(), waiting_);
                break;
            default:
                waiting_ = mysql_next_result_cont(&returned_, mysql_, waiting_);
        }
    }
}

void TextSteps::fail() {
    // Later failures are ignored. `lost_` is taken at the same moment, since further calls on the
    // connection would replace its error.
    if (failure_) return;
    lost_ = is_connection_lost(mysql_);
    failure_ = Error{last_error(mysql_)};
}

// A non-zero `waiting_` means the call was already started; the caller must store the returned
// status there, or the next call would start afresh.
int TextSteps::fetch_row() {
    return waiting_ != 0 ? mysql_fetch_row_cont(&row_, result_.get(), waiting_)
                         : mysql_fetch_row_start(&row_, result_.get());
}

int TextSteps::next_result() {
    return waiting_ != 0 ? mysql_next_result_cont(&returned_, mysql_, waiting_)
                         : mysql_next_result_start(&returned_, mysql_);
}

SocketWait TextSteps::step() {
    for (;;) {
        switch (stage_) {
            case Stage::sending:
                waiting_ = waiting_ != 0 ? mysql_real_query_cont(&returned_, mysql_, waiting_)
                                         : mysql_real_query_start(&returned_, mysql_, text_.data(), text_.size());
                // The stage is left unchanged, so the next step() continues this very call.
                if (waiting_ != 0) return socket_wait(mysql_, waiting_);
                // The server cannot tell us whether a failed send reached it, so
                // the failure is final.
                if (returned_ != 0) {
                    fail();
                    stage_ = Stage::finished;
                } else {
                    stage_ = Stage::looking;
                }
                break;
            case Stage::looking:
                // Reads nothing yet: the rows are fetched one by one.
                result_.reset(mysql_use_result(mysql_));
                if (result_) {
                    if (goal_ == Goal::first_rows) {
                        // The result stays unread in `result_` for take_result(); its rows and any
                        // later results are then the caller's to finish.
                        stage_ = Stage::finished;
                        return {};
                    }
                    stage_ = Stage::dropping;
                } else if (mysql_field_count(mysql_) != 0) {
                    // A result with rows that could not be read.
                    fail();
                    stage_ = Stage::draining;
                } else {
                    stage_ = Stage::moving_on;
                }
                break;
            case Stage::dropping:
            case Stage::draining_rows:
                if ((waiting_ = fetch_row()) != 0) return socket_wait(mysql_, waiting_);
                // A row came and is dropped; the loop fetches the next.
                if (row_ != nullptr) break;
                // A null row is the end or a failure. While draining, a failure is already held,
                // so the difference no longer matters.
                if (stage_ == Stage::dropping && mysql_errno(mysql_) != 0) {
                    fail();
                    stage_ = Stage::draining;
                } else {
                    stage_ = stage_ == Stage::dropping ? Stage::moving_on : Stage::draining;
                }
                result_.reset();  // every row is read: nothing left to fetch
                break;
            case Stage::moving_on:
                if ((waiting_ = next_result()) != 0) return socket_wait(mysql_, waiting_);
                // The client returns -1 when no result follows, 0 when there is one and a positive
                // number on failure.
                if (returned_ < 0) {
                    stage_ = Stage::finished;
                } else if (returned_ > 0) {
                    // A later statement failed; nothing follows it.
                    fail();
                    stage_ = Stage::finished;
                } else {
                    stage_ = Stage::looking;
                }
                break;
            case Stage::draining:
                if ((waiting_ = next_result()) != 0) return socket_wait(mysql_, waiting_);
                // The end and a failure both stop the draining, because the first failure is what
                // gets reported.
                if (returned_ != 0) {
                    stage_ = Stage::finished;
                    break;
                }
                result_.reset(mysql_use_result(mysql_));
                // Without rows the stage stays at draining, and the loop asks for the next result.
                if (result_) stage_ = Stage::draining_rows;
                break;
            case Stage::finished:
                return {};
        }
    }
}

}  // namespace velq::sql::mysql
