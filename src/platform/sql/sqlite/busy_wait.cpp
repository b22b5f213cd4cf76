#include "platform/sql/sqlite/busy_wait.hpp"

#include <algorithm>
#include <thread>

namespace velq::sql::sqlite {
namespace {

using namespace std::chrono_literals;

constexpr auto brief = 1ms;       // how long a moment's lock is retried for
constexpr auto brief_step = 50us;

}  // namespace

bool BusyWait::pause(int count) {
    const auto now = Clock::now();
    if (count == 0) since_ = now;
    const auto waited = now - since_;
    Clock::duration step;
    if (waited < brief) {
        step = brief_step;
    } else if (waited < brief + timeout_) {
        // Longer the longer it has lasted (1 ms up to 100 ms), never past the timeout.
        step = std::min<Clock::duration>(std::clamp<Clock::duration>(waited / 4, 1ms, 100ms),
                                         brief + timeout_ - waited);
    } else {
        return false;
    }
    std::this_thread::sleep_for(step);
    return true;
}

}  // namespace velq::sql::sqlite
