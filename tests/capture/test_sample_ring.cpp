// The bounded ring between an audio callback and its writer: order across the wrap, what does not
// fit is dropped rather than waited for, and closing ends the writer's wait after the drain.
#include "capture/sample_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillane {
namespace {

TEST(SampleRing, KeepsOrderAcrossTheWrapAndDropsWhatDoesNotFit) {
    SampleRing ring(5);
    const std::vector<float> first{1, 2, 3, 4};
    ring.push(first.data(), first.size());
    std::vector<float> out(3);
    ASSERT_EQ(ring.pop(out), 3U);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3}));
    const std::vector<float> second{5, 6, 7, 8, 9};
    ring.push(second.data(), second.size());  // room for four: 9 is dropped
    EXPECT_EQ(ring.dropped(), 1U);
    std::vector<float> all(10);
    ASSERT_EQ(ring.pop(all), 5U);
    all.resize(5);
    EXPECT_EQ(all, (std::vector<float>{4, 5, 6, 7, 8}));
}

TEST(SampleRing, CloseDrainsThenEndsTheWait) {
    SampleRing ring(8);
    std::vector<float> got;
    std::thread writer([&] {
        std::vector<float> out(2);
        while (const std::size_t n = ring.pop(out)) got.insert(got.end(), out.begin(), out.begin() + n);
    });
    const std::vector<float> samples{1, 2, 3};
    ring.push(samples.data(), samples.size());
    ring.close();
    writer.join();
    EXPECT_EQ(got, samples);  // what came before the close still reaches the writer
    ring.push(samples.data(), samples.size());
    EXPECT_EQ(ring.size(), 0U);
}

}  // namespace
}  // namespace quillane
