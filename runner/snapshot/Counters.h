#pragma once
// The twelve renderer counters of a frame against a stored baseline (NAME.counts.json).
//
//   RendererCounters now = ...;                       // as Debug.GetRendererReport reads them
//   const RendererCounters baseline = ReadCountersJson(ReadText(path), path);
//   const auto differences = CompareCounters(baseline, now);
//   if (!differences.empty()) throw std::runtime_error(DescribeCounterDifferences(differences));
//
// The file is a JSON object with one integer member per counter, written in the order below.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Kova::Snapshot {

// In the order Debug.GetRendererReport returns them (new, deleted, unchanged).
constexpr std::array<const char*, 12> kRendererCounterNames = {
    "newBodies",       "newFaces",       "newEdges",       "newVertices",
    "deletedBodies",   "deletedFaces",   "deletedEdges",   "deletedVertices",
    "unchangedBodies", "unchangedFaces", "unchangedEdges", "unchangedVertices",
};

using RendererCounters = std::array<std::int32_t, 12>;

std::string CountersJson(const RendererCounters& counters);
// Throws std::runtime_error naming `what` and the cause: not JSON, not an object, a counter
// missing or not a 32-bit integer, a member that is no counter.
RendererCounters ReadCountersJson(const std::string& text, const std::string& what);

struct CounterDifference {
    std::string name;
    std::int32_t baseline = 0;
    std::int32_t actual = 0;
};

// In the order of kRendererCounterNames; empty when all twelve agree.
std::vector<CounterDifference> CompareCounters(const RendererCounters& baseline, const RendererCounters& actual);

// "2 renderer counters differ: newFaces 12 in the baseline, 14 now; deletedBodies 0 in the
// baseline, 1 now"
std::string DescribeCounterDifferences(const std::vector<CounterDifference>& differences);

} // namespace Kova::Snapshot
