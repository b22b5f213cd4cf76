#include "platform/sql/sqlite/file_locks.hpp"

#include <filesystem>
#include <map>
#include <system_error>

namespace velq::sql::sqlite {

void FileLocks::lock_writer() {
    std::unique_lock lock(turn_);
    turn_free_.wait(lock, [this] { return !writing_; });
    writing_ = true;
}

bool FileLocks::try_lock_writer() {
    std::lock_guard lock(turn_);
    if (writing_) return false;
    writing_ = true;
    return true;
}

void FileLocks::unlock_writer() {
    {
        std::lock_guard lock(turn_);
        writing_ = false;
    }
    turn_free_.notify_one();
}

void FileLocks::lock_shared() {
    std::unique_lock lock(gate_);
    open_.wait(lock, [this] { return !exclusive_; });
    ++readers_;
}

bool FileLocks::try_lock_shared() {
    std::lock_guard lock(gate_);
    if (exclusive_) return false;
    ++readers_;
    return true;
}

void FileLocks::unlock_shared() {
    bool last = false;
    {
        std::lock_guard lock(gate_);
        last = --readers_ == 0 && exclusive_;
    }
    if (last) drained_.notify_one();
}

void FileLocks::lock_exclusive() {
    std::unique_lock lock(gate_);
    // From here on no new reader comes in; then wait for those inside to leave.
    exclusive_ = true;
    drained_.wait(lock, [this] { return readers_ == 0; });
}

bool FileLocks::try_lock_exclusive() {
    std::lock_guard lock(gate_);
    if (exclusive_ || readers_ != 0) return false;
    exclusive_ = true;
    return true;
}

void FileLocks::unlock_exclusive() {
    {
        std::lock_guard lock(gate_);
        exclusive_ = false;
    }
    open_.notify_all();
}

namespace {

bool in_memory(const std::string& filename) {
    return filename.empty() || filename == ":memory:" || filename.find("mode=memory") != std::string::npos;
}

// One name per file: a path as the file system resolves it (a file not yet
// created resolves through its directory); a "file:" URI as written.
std::string file_key(const std::string& filename) {
    if (filename.starts_with("file:")) return filename;
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(filename, ignored);
    return resolved.empty() ? filename : resolved.string();
}

}  // namespace

std::shared_ptr<FileLocks> file_locks_for(const std::string& filename) {
    if (in_memory(filename)) return std::make_shared<FileLocks>();
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<FileLocks>> by_file;
    std::lock_guard lock(mutex);
    std::weak_ptr<FileLocks>& entry = by_file[file_key(filename)];
    std::shared_ptr<FileLocks> locks = entry.lock();
    if (!locks) {
        locks = std::make_shared<FileLocks>();
        entry = locks;
        std::erase_if(by_file, [](const auto& file) { return file.second.expired(); });
    }
    return locks;
}

}  // namespace velq::sql::sqlite
