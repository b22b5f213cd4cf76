/*
 * Checks that observed durations come back from Collect() as cumulative bucket counts with a total
 * count and a sum in seconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/helpers/atomic_histogram.hpp"

namespace velq::helpers {
namespace {

using std::chrono::milliseconds;

TEST(AtomicHistogram, CumulativeBucketsWithTheUnboundedLast) {
    // Bounds are in seconds: 0 ms and 1 ms fall within 0.001, 5 ms within 0.01, and 2000 ms only
    // in the unbounded bucket, giving 2, 3 and 4. The sum is 0 + 0.001 + 0.005 + 2 = 2.006.
    AtomicHistogram histogram({0.001, 0.01});
    histogram.Observe(milliseconds(0));
    histogram.Observe(milliseconds(1));  // on a bound: counted in that bucket
    histogram.Observe(milliseconds(5));
    histogram.Observe(milliseconds(2000));
    const auto collected = histogram.Collect();
    ASSERT_EQ(collected.bucket.size(), 3u);
    EXPECT_EQ(collected.bucket[0].cumulative_count, 2u);
    EXPECT_EQ(collected.bucket[0].upper_bound, 0.001);
    EXPECT_EQ(collected.bucket[1].cumulative_count, 3u);
    EXPECT_EQ(collected.bucket[2].cumulative_count, 4u);
    EXPECT_TRUE(std::isinf(collected.bucket[2].upper_bound));
    EXPECT_EQ(collected.sample_count, 4u);
    EXPECT_DOUBLE_EQ(collected.sample_sum, 2.006);
}

TEST(AtomicHistogram, EmptyHasZeroEverywhere) {
    const auto collected = AtomicHistogram({0.5}).Collect();
    // One bound makes two buckets, the second unbounded.
    ASSERT_EQ(collected.bucket.size(), 2u);
    EXPECT_EQ(collected.bucket[1].cumulative_count, 0u);
    EXPECT_EQ(collected.sample_count, 0u);
    EXPECT_EQ(collected.sample_sum, 0.0);
}

}  // namespace
}  // namespace velq::helpers
