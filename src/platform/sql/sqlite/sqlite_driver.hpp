#pragma once

#include <memory>
#include <string>

#include "platform/sql/driver.hpp"

namespace velq::sql::sqlite {

struct Options {
    // A file name, or a "file:" URI; options of this layer may follow a "?"
    // (_pragma=NAME(VALUE), repeated; run on every new connection).
    std::string database;
    int busy_timeout_ms = 5000;
    // Opens the file for reading only (SQLITE_OPEN_READONLY; files it ATTACHes too).
    bool read_only = false;
};

std::unique_ptr<Driver> make_driver(Options options);

}  // namespace velq::sql::sqlite
