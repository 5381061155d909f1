#pragma once
// Frame times of a drawing run against a stored baseline (NAME.perf.json).
//
//   FrameTimings now{120, 5, calibrationMs, frameTimesMs};   // rounds x frames, in drawing order
//   const FrameTimings baseline = ReadFrameTimingsJson(ReadText(path), path);
//   const PerformanceVerdict verdict = ComparePerformance(baseline, now, 1.25);
//   if (!verdict.passed) throw std::runtime_error(DescribePerformance(verdict));
//
// Times move between machines by the calibration: the time the machine took for a fixed CPU
// loop (CalibrationLoopMs) in the same run. A median frame time is compared as its ratio to that
// calibration, so that a baseline from a faster machine still compares.
//
// The rule. Let the relative spread of a run be (slowest round median - fastest round median)
// / (median of the round medians), and the normalised median be the median of all frame times
// divided by the calibration. The actual fails when
//     actual normalised median > baseline normalised median * maxSlowdown * (1 + spread),
// spread being the larger of the two runs' spreads.

#include <cstddef>
#include <string>
#include <vector>

namespace Kova::Snapshot {

constexpr int kDefaultPerformanceFrames = 120;
constexpr int kDefaultPerformanceRounds = 5;
constexpr double kDefaultMaxSlowdown = 1.25;

struct FrameTimings {
    int frames = 0; // per round
    int rounds = 0;
    double calibrationMs = 0;
    // rounds * frames times in milliseconds, round after round.
    std::vector<double> frameTimesMs;
};

struct FrameStatistics {
    double medianMs = 0;
    double p90Ms = 0;
    double p99Ms = 0;
    double spread = 0; // relative, as the rule above says
};

// Throws std::invalid_argument naming what is wrong: frames or rounds below 1, a time count
// that is not frames * rounds, a calibration or time that is not finite and positive (a time may
// be 0).
void ValidateFrameTimings(const FrameTimings& timings);
// Nearest-rank percentiles of all frame times and the spread of the round medians.
FrameStatistics StatisticsOf(const FrameTimings& timings);

// Indented JSON with the statistics beside the times (they are read back for nothing but people).
std::string FrameTimingsJson(const FrameTimings& timings);
// Throws std::runtime_error naming `what` and the cause: not JSON, a member missing or of the
// wrong kind, timings that ValidateFrameTimings refuses.
FrameTimings ReadFrameTimingsJson(const std::string& text, const std::string& what);

struct PerformanceVerdict {
    bool passed = false;
    FrameStatistics baseline;
    FrameStatistics actual;
    // Actual normalised median over the baseline's.
    double ratio = 0;
    // The ratio above which it fails: maxSlowdown * (1 + spread).
    double limit = 0;
    double maxSlowdown = 0;
    // The baseline's median as it would be on the actual's machine (by the calibrations).
    double baselineHereMs = 0;
};

// Throws std::invalid_argument for a maxSlowdown below 1 or not finite.
void ValidateMaxSlowdown(double maxSlowdown);
PerformanceVerdict ComparePerformance(const FrameTimings& baseline, const FrameTimings& actual, double maxSlowdown);

// "drawing is 3.41x slower than the baseline (median 4.12 ms, baseline 1.21 ms on this machine),
// beyond the limit 1.43x (maxSlowdown 1.25 with a run-to-run spread of 14.4%)"
std::string DescribePerformance(const PerformanceVerdict& verdict);

// Milliseconds a fixed CPU loop takes on this machine now: the best of a few tries.
double CalibrationLoopMs();

} // namespace Kova::Snapshot
