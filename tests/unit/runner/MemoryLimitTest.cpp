// What a worker gets by default: a memory limit that is a share of the machine, but never below
// what drawing a frame of the run's size needs, however many workers share the machine; and a
// share of the cores for its renderer's threads.

#include "Coordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

TEST(RendererThreads, TheWorkersTogetherNeverAskForMoreThanTheCores)
{
    const struct {
        const char* name;
        int cores, workers;
        const char* requested;
        std::vector<int> threads; // by slot
    } rows[] = {
        {"one worker takes every core", 15, 1, nullptr, {15}},
        {"several draw on their own threads", 15, 8, nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"more workers than cores", 2, 4, nullptr, {0, 0, 0, 0}},
        {"the user's setting for one worker is kept", 15, 1, "4", {4}},
        {"the user's 0 is kept", 15, 1, "0", {0}},
        {"but not beyond the cores", 15, 1, "64", {15}},
        {"several workers keep it up to their share", 15, 4, "3", {3, 3, 3, 3}},
        {"the remainder of the cores goes to the first slots", 15, 8, "16", {2, 2, 2, 2, 2, 2, 2, 1}},
        {"an even share", 16, 4, "16", {4, 4, 4, 4}},
        {"more workers than cores, the share being one core or none", 2, 4, "8", {1, 1, 0, 0}},
        {"one the renderer would not read is taken as unset", 15, 1, "four", {15}},
        {"so is a negative one", 15, 2, "-3", {0, 0}},
        {"and one with trailing text", 15, 1, "1x", {15}},
        {"no core known", 0, 1, nullptr, {1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int total = 0;
        for (int slot = 0; slot < row.workers; ++slot) {
            const int threads = KovaScript::RendererThreads(row.cores, row.workers, slot, row.requested);
            EXPECT_EQ(threads, row.threads[static_cast<std::size_t>(slot)]) << "slot " << slot;
            total += threads;
        }
        EXPECT_LE(total, std::max(1, row.cores));
    }
}

} // namespace
