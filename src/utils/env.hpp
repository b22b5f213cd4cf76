#pragma once
// Start-up helpers for the optional ".env" file in the working directory.

#include <string>

namespace velq::utils {

// False only when the path, or a directory on it, does not exist; a failure
// for any other reason (permissions...) counts as existing.
bool FileExists(const std::string& path);

// Adds the variables of ".env" that the environment does not hold yet; ends
// the process with a fatal log line when the file exists but cannot be loaded.
void EnvInitialize();

}  // namespace velq::utils
