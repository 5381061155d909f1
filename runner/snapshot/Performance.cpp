/*
 * Turns the frame times of a drawing run into statistics, stores them as JSON and judges one run
 * against another. Raw timings come from the caller or from the JSON reader, and both paths go
 * through the same validation, so the arithmetic never divides by a zero calibration or takes the
 * median of nothing. The comparison computes statistics for both runs, scales each median by its
 * own run's calibration and widens the allowed ratio by the noisier run's spread. The resulting
 * verdict carries all that the description needs. No state is kept between calls.
 */
#include "snapshot/Performance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace Kova::Snapshot {

namespace {

// Above this a run is no run of ours; it keeps a broken baseline from asking for all memory.
constexpr double kMaxTimes = 1.0e6;

// The format must take exactly one double; text longer than 63 characters is cut by snprintf.
std::string Number(double value, const char* format = "%.3g")
{
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// NaN and infinity are refused as well as zero and negatives.
bool PositiveFinite(double value) { return std::isfinite(value) && value > 0; }

// Takes a copy, so sorting leaves the caller's order alone. The values must not be empty: middle -
// 1 would wrap around. An even count averages the two in the middle: 4, 1, 3, 2 gives (2 + 3) / 2
// = 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Nearest rank: the smallest value with at least `percent` of the values at or below it.
double Percentile(const std::vector<double>& sorted, double percent)
{
    // Ranks count from 1, indices from 0: for 5 values, 90 percent is 4.5, rank 5, index 4. The
    // input must be sorted and not empty.
    const double rank = std::ceil(percent / 100.0 * static_cast<double>(sorted.size()));
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

// A ratio without a unit. The calibration must already be validated as above 0, which StatisticsOf
// does for both runs before this is called.
double NormalisedMedian(const FrameStatistics& statistics, const FrameTimings& timings)
{
    return statistics.medianMs / timings.calibrationMs;
}

} // namespace

void ValidateFrameTimings(const FrameTimings& timings)
{
    if (timings.frames < 1 || timings.rounds < 1)
        throw std::invalid_argument("frames " + std::to_string(timings.frames) + " and rounds " +
                                    std::to_string(timings.rounds) + ": each must be at least 1");
    // Multiplied as doubles, since the product of two large ints could overflow.
    const double expected = static_cast<double>(timings.frames) * timings.rounds;
    if (expected > kMaxTimes || static_cast<double>(timings.frameTimesMs.size()) != expected)
        throw std::invalid_argument(std::to_string(timings.frameTimesMs.size()) + " frame times for " +
                                    std::to_string(timings.rounds) + " rounds of " + std::to_string(timings.frames) +
                                    " frames");
    if (!PositiveFinite(timings.calibrationMs))
        throw std::invalid_argument("calibration " + Number(timings.calibrationMs) +
                                    " ms: must be a finite time above 0");
    // Zero is accepted here but not for the calibration, because only the calibration is always a
    // divisor.
    for (const double time : timings.frameTimesMs) {
        if (!std::isfinite(time) || time < 0)
            throw std::invalid_argument("frame time " + Number(time) + " ms: must be a finite time from 0");
    }
}

FrameStatistics StatisticsOf(const FrameTimings& timings)
{
    // Comes first: it guarantees at least one time and at least one frame in each round, which
    // Median and Percentile rely on.
    ValidateFrameTimings(timings);
    FrameStatistics statistics;
    std::vector<double> sorted = timings.frameTimesMs;
    std::sort(sorted.begin(), sorted.end());
    statistics.medianMs = Median(sorted);
    statistics.p90Ms = Percentile(sorted, 90);
    statistics.p99Ms = Percentile(sorted, 99);
    std::vector<double> roundMedians;
    for (int round = 0; round < timings.rounds; ++round) {
        // Slices the times in drawing order, not the sorted copy, where the rounds are mixed. With
        // 120 frames, round 2 covers indices 240 to 359.
        const auto first = timings.frameTimesMs.begin() + static_cast<std::ptrdiff_t>(round) * timings.frames;
        roundMedians.push_back(Median(std::vector<double>(first, first + timings.frames)));
    }
    // These are iterators into roundMedians, which must stay unchanged until the spread is
    // computed; Median sorts its own copy.
    const auto [fastest, slowest] = std::minmax_element(roundMedians.begin(), roundMedians.end());
    const double middle = Median(roundMedians);
    // Round medians of 2.0, 2.1 and 2.3 ms give 0.3 / 2.1, about 0.14. A middle of 0 gives no
    // spread instead of a division by zero.
    statistics.spread = middle > 0 ? (*slowest - *fastest) / middle : 0;
    return statistics;
}

std::string FrameTimingsJson(const FrameTimings& timings)
{
    // Also validates, so invalid timings throw std::invalid_argument and no NaN or infinity, which
    // JSON cannot hold, reaches the text.
    const FrameStatistics statistics = StatisticsOf(timings);
    QJsonArray times;
    for (const double time : timings.frameTimesMs)
        times.append(time);
    const QJsonObject object{{"frames", timings.frames},
                             {"rounds", timings.rounds},
                             {"calibrationMs", timings.calibrationMs},
                             {"medianMs", statistics.medianMs},
                             {"p90Ms", statistics.p90Ms},
                             {"p99Ms", statistics.p99Ms},
                             {"spread", statistics.spread},
                             {"frameTimesMs", times}};
    return QJsonDocument(object).toJson(QJsonDocument::Indented).toStdString();
}

FrameTimings ReadFrameTimingsJson(const std::string& text, const std::string& what)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(what + ": not JSON: " + error.errorString().toStdString() + " at offset " +
                                 std::to_string(error.offset));
    if (!document.isObject())
        throw std::runtime_error(what + ": not a JSON object of frame times");
    const QJsonObject object = document.object();
    const auto number = [&](const char* member) {
        const QJsonValue value = object.value(QLatin1String(member));
        // A missing member reads as undefined, so this one check covers absence and a wrong type.
        if (!value.isDouble())
            throw std::runtime_error(what + ": '" + member + "' is missing or not a number");
        return value.toDouble();
    };
    const auto count = [&](const char* member) {
        const double value = number(member);
        // Must precede the cast: converting a double outside the range of int is undefined.
        if (std::floor(value) != value || value < 1 || value > kMaxTimes)
            throw std::runtime_error(what + ": '" + member + "' is not a whole number from 1");
        return static_cast<int>(value);
    };
    FrameTimings timings;
    timings.frames = count("frames");
    timings.rounds = count("rounds");
    timings.calibrationMs = number("calibrationMs");
    const QJsonValue times = object.value(QLatin1String("frameTimesMs"));
    if (!times.isArray())
        throw std::runtime_error(what + ": 'frameTimesMs' is missing or not an array");
    for (const QJsonValue& time : times.toArray()) {
        if (!time.isDouble())
            throw std::runtime_error(what + ": 'frameTimesMs' holds an item that is not a number");
        timings.frameTimesMs.push_back(time.toDouble());
    }
    // Callers of the reader get one exception type, with the source named in front of the cause.
    try {
        ValidateFrameTimings(timings);
    } catch (const std::invalid_argument& invalid) {
        throw std::runtime_error(what + ": " + invalid.what());
    }
    return timings;
}

void ValidateMaxSlowdown(double maxSlowdown)
{
    if (!std::isfinite(maxSlowdown) || maxSlowdown < 1)
        throw std::invalid_argument("maxSlowdown " + Number(maxSlowdown) +
                                    ": use a finite ratio from 1 (1.25 by default)");
}

PerformanceVerdict ComparePerformance(const FrameTimings& baseline, const FrameTimings& actual, double maxSlowdown)
{
    ValidateMaxSlowdown(maxSlowdown);
    PerformanceVerdict verdict;
    verdict.maxSlowdown = maxSlowdown;
    verdict.baseline = StatisticsOf(baseline);
    verdict.actual = StatisticsOf(actual);
    // With a baseline of 2 ms at calibration 10 and an actual of 6 ms at calibration 20, this is 4
    // ms, and the ratio below is 0.3 / 0.2 = 1.5.
    verdict.baselineHereMs = verdict.baseline.medianMs * actual.calibrationMs / baseline.calibrationMs;
    const double baselineMedian = NormalisedMedian(verdict.baseline, baseline);
    const double actualMedian = NormalisedMedian(verdict.actual, actual);
    // A baseline whose frames took no measurable time: any measurable frame is slower without bound.
    verdict.ratio = baselineMedian > 0 ? actualMedian / baselineMedian : (actualMedian > 0 ? HUGE_VAL : 1.0);
    // With maxSlowdown 1.25 and spreads of 0.04 and 0.1, the limit is 1.25 * 1.1 = 1.375. A ratio
    // exactly at the limit passes.
    verdict.limit = maxSlowdown * (1 + std::max(verdict.baseline.spread, verdict.actual.spread));
    verdict.passed = verdict.ratio <= verdict.limit;
    return verdict;
}

std::string DescribePerformance(const PerformanceVerdict& verdict)
{
    // The same larger spread that set the limit, as a percentage: 0.144 becomes "14.4".
    const std::string spread = Number(100 * std::max(verdict.baseline.spread, verdict.actual.spread), "%.1f");
    return std::string("drawing is ") + Number(verdict.ratio, "%.2f") + "x " +
           (verdict.passed ? "the baseline's" : "slower than the baseline") + " (median " +
           Number(verdict.actual.medianMs, "%.3f") + " ms, baseline " + Number(verdict.baselineHereMs, "%.3f") +
           " ms on this machine), " + (verdict.passed ? "within" : "beyond") + " the limit " +
           Number(verdict.limit, "%.2f") + "x (maxSlowdown " + Number(verdict.maxSlowdown, "%g") +
           " with a run-to-run spread of " + spread + "%)";
}

double CalibrationLoopMs()
{
    // A fixed chain of integer multiplies and shifts, which no compiler can shorten: its result
    // is kept in a volatile.
    constexpr int kTries = 3;
    // Stored baselines hold a calibration measured with this loop, so changing the step count or
    // the loop body makes them incomparable with new runs.
    constexpr std::uint64_t kSteps = 4000000;
    volatile std::uint64_t sink = 0;
    double best = HUGE_VAL;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        // Seeding from the previous result makes each try depend on the one before, so the tries
        // cannot be merged into one.
        std::uint64_t state = 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(attempt) + sink;
        for (std::uint64_t step = 0; step < kSteps; ++step) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            state *= 0x2545F4914F6CDD1Dull;
        }
        sink = state;
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        // The shortest try counts, as interruptions by other work only lengthen a measurement.
        best = std::min(best, elapsed.count());
    }
    // A clock too coarse to see the loop still gives a time above 0.
    return std::max(best, 1e-6);
}

} // namespace Kova::Snapshot
