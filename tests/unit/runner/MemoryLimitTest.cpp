// The default memory limit of a worker: a share of the machine, but never below what drawing a
// frame of the run's size needs, however many workers share the machine.

#include "Coordinator.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryLimit, TheDefaultIsAShareButNeverBelowWhatAFrameNeeds)
{
    const struct {
        long long machine;
        int workers, width, height;
        long long limit;
    } rows[] = {
        {24000, 1, 800, 600, 8192},      // one worker: capped
        {24000, 4, 800, 600, 3000},      // a quarter of half the machine
        {24000, 64, 800, 600, 187},      // many workers, small frames: the share
        {24000, 64, 4096, 4096, 640},    // many workers, large frames: what a frame needs
        {24000, 1, 8192, 8192, 8192},    // the cap stands above what a frame needs
        {1000, 1, 8192, 8192, 2176},     // a small machine: the frame's need wins over the share
        {0, 3, 1, 1, 128},               // memory unknown: what a worker needs on its own
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.workers) + " workers at " + std::to_string(row.width) + "x" +
                     std::to_string(row.height));
        EXPECT_EQ(KovaScript::DefaultMemoryLimitMegabytes(row.machine, row.workers, row.width, row.height), row.limit);
    }
}

} // namespace
