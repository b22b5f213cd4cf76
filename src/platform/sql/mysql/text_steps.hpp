#pragma once
// A statement text in the text protocol, driven without blocking: each step()
// goes as far as the socket allows, then says what it waits for. The server runs
// the statements of a text in order and stops at the first that fails; every
// result must be read to its end before the next can be, and before the
// connection takes another command.

#include <mysql.h>

#include <string>
#include <string_view>

#include "platform/sql/error.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/socket_wait.hpp"

namespace velq::sql::mysql {

// What the socket must become ready for before a call the client left part-way
// (its MYSQL_WAIT_* status) can go on.
SocketWait socket_wait(MYSQL* mysql, int status);

class TextSteps {
public:
    enum class Goal {
        first_rows,   // send the text, stop at the first result with rows (a query)
        all_results,  // send the text, read and drop every result (a command)
        rest,         // read and drop the results after rows read to their end
    };
    // Sends `text` (none for `rest`) once step() is called.
    TextSteps(MYSQL* mysql, Goal goal, std::string_view text = {});
    TextSteps(const TextSteps&) = delete;
    TextSteps& operator=(const TextSteps&) = delete;
    // A call left part-way must end before the connection can do anything else.
    ~TextSteps();

    SocketWait step();
    // Once step() waits for nothing: the first result with rows (first_rows), or
    // none when the text had none or failed.
    ResultHandle take_result() { return std::move(result_); }
    // The first failure, if any; `lost` tells whether the connection went with it.
    MaybeError take_failure() { return std::move(failure_); }
    bool lost() const { return lost_; }

private:
    enum class Stage { sending, looking, dropping, moving_on, draining, draining_rows, finished };
    void fail();
    // One call of the stage's start or continuation; its status, 0 once done.
    int fetch_row();
    int next_result();

    MYSQL* mysql_;
    std::string text_;
    Goal goal_;
    Stage stage_;
    int waiting_ = 0;  // the status of the call left part-way
    int returned_ = 0;
    MYSQL_ROW row_ = nullptr;
    ResultHandle result_;
    MaybeError failure_;
    bool lost_ = false;
};

}  // namespace velq::sql::mysql
