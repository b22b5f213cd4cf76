// The engine's allocator, through the engine's own allocation calls once a
// driver has configured it: every size holds what it was asked for, resizing
// keeps the contents, and blocks freed on other threads or kept by threads that
// end are never handed out twice.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sql/sqlite/sqlite_driver.hpp"

namespace velq::sql::testing {
namespace {

void configure() { (void)sqlite::make_driver({":memory:", 0}); }

void fill(void* block, std::size_t size, std::uint8_t seed) {
    auto* bytes = static_cast<std::uint8_t*>(block);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool holds(const void* block, std::size_t size, std::uint8_t seed) {
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
    }
    return true;
}

TEST(EngineMemory, EverySizeHoldsWhatWasAskedFor) {
    configure();
    std::vector<void*> blocks;
    // Around the size classes and the largest of them, then large blocks.
    std::vector<int> sizes;
    for (int size = 1; size <= 1100; ++size) sizes.push_back(size);
    for (int size : {4096, 4104, 65536, 1 << 20}) sizes.push_back(size);
    for (int size : sizes) {
        void* block = sqlite3_malloc(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
        EXPECT_GE(sqlite3_msize(block), static_cast<sqlite3_uint64>(size)) << size;
        fill(block, static_cast<std::size_t>(size), static_cast<std::uint8_t>(size));
        blocks.push_back(block);
    }
    // All at once: no two blocks overlap.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_TRUE(holds(blocks[i], static_cast<std::size_t>(sizes[i]), static_cast<std::uint8_t>(sizes[i])))
            << sizes[i];
        sqlite3_free(blocks[i]);
    }
}

struct Resize {
    const char* name;
    int from;
    int to;
};

class EngineMemoryResize : public ::testing::TestWithParam<Resize> {};

TEST_P(EngineMemoryResize, KeepsTheContents) {
    configure();
    const Resize& r = GetParam();
    void* block = sqlite3_malloc(r.from);
    ASSERT_NE(block, nullptr);
    fill(block, static_cast<std::size_t>(r.from), 42);
    void* resized = sqlite3_realloc(block, r.to);
    ASSERT_NE(resized, nullptr);
    EXPECT_GE(sqlite3_msize(resized), static_cast<sqlite3_uint64>(r.to));
    EXPECT_TRUE(holds(resized, static_cast<std::size_t>(r.from < r.to ? r.from : r.to), 42));
    // The new end is usable too.
    std::memset(resized, 0x5a, static_cast<std::size_t>(r.to));
    sqlite3_free(resized);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EngineMemoryResize,
                         ::testing::Values(Resize{"WithinItsSize", 20, 24}, Resize{"ToALargerSmallSize", 20, 200},
                                           Resize{"SmallToLarge", 300, 5000}, Resize{"LargeToLarger", 5000, 70000},
                                           Resize{"LargeToSmall", 5000, 40}, Resize{"SmallToSmaller", 400, 10},
                                           Resize{"LargestSmallToFirstLarge", 504, 505}),
                         [](const auto& info) { return info.param.name; });

// Threads free each other's blocks and end with blocks still kept; what every
// thread wrote stays as written until it frees it.
TEST(EngineMemory, BlocksMoveBetweenThreadsAndOutliveThem) {
    configure();
    constexpr int threads = 4, rounds = 200, per_round = 64;
    struct Block {
        void* at;
        std::size_t size;
        std::uint8_t seed;  // each block its own pattern, so two that overlap show it
    };
    std::vector<std::vector<Block>> handed(threads);
    std::vector<std::thread> workers;
    std::vector<bool> intact(threads, true);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<Block> mine;
            for (int round = 0; round < rounds; ++round) {
                for (int i = 0; i < per_round; ++i) {
                    const int size = 8 + (round * 31 + i * 17 + t) % 700;
                    void* block = sqlite3_malloc(size);
                    if (block == nullptr) {
                        intact[t] = false;
                        return;
                    }
                    const auto seed = static_cast<std::uint8_t>(t * 61 + i);
                    fill(block, static_cast<std::size_t>(size), seed);
                    mine.push_back({block, static_cast<std::size_t>(size), seed});
                }
                for (const Block& block : mine) {
                    if (!holds(block.at, block.size, block.seed)) intact[t] = false;
                }
                // Half is freed here, half handed on to be freed by the main thread.
                for (std::size_t i = 0; i < mine.size(); ++i) {
                    if (i % 2 == 0) {
                        sqlite3_free(mine[i].at);
                    } else {
                        handed[t].push_back(mine[i]);
                    }
                }
                mine.clear();
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_TRUE(intact[t]) << "thread " << t;
        for (const Block& block : handed[t]) {
            EXPECT_TRUE(holds(block.at, block.size, block.seed));
            sqlite3_free(block.at);
        }
    }
    // The main thread now keeps blocks of the others; they serve it as its own.
    std::vector<void*> again;
    for (int i = 0; i < 2000; ++i) {
        void* block = sqlite3_malloc(8 + i % 700);
        ASSERT_NE(block, nullptr);
        fill(block, static_cast<std::size_t>(8 + i % 700), static_cast<std::uint8_t>(i));
        again.push_back(block);
    }
    for (int i = 0; i < 2000; ++i) {
        EXPECT_TRUE(holds(again[static_cast<std::size_t>(i)], static_cast<std::size_t>(8 + i % 700),
                          static_cast<std::uint8_t>(i)))
            << i;
        sqlite3_free(again[static_cast<std::size_t>(i)]);
    }
}

}  // namespace
}  // namespace velq::sql::testing
