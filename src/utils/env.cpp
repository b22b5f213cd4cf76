/*
 * Loads ".env" at start-up if there is one, and treats a failed load as fatal.
 */
#include "utils/env.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "platform/dotenv/dotenv.hpp"
#include "platform/log/logger.hpp"

namespace velq::utils {

bool FileExists(const std::string& path) {
    struct stat status {};
    // errno is only read after stat failed, when it holds the reason.
    return ::stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

void EnvInitialize() {
    const std::string path = ".env";
    if (!FileExists(path)) return;
    // The reader's reason is deliberately not shown.
    if (!dotenv::load(path)) log::fatal("Error loading .env file");
}

}  // namespace velq::utils
