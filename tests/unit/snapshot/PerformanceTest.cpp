// The performance verdict by its rule (calibration, spread, maxSlowdown), its baseline file, and
// its outcome's trip from worker to coordinator.

#include "SnapshotTestSupport.h"

#include "snapshot/Performance.h"
#include "snapshot/SnapshotCheck.h"
#include "snapshot/SnapshotJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Rounds of frames that each take the round's time.
FrameTimings Timings(double calibrationMs, const std::vector<double>& roundTimesMs, int frames = 4)
{
    // Timings(10, {1, 1.5, 2}) holds 3 rounds of 4 frames, so 12 times: four of 1, four of 1.5 and
    // four of 2. The number of times has to be frames times rounds, or the timings are refused as
    // invalid.
    FrameTimings timings{frames, static_cast<int>(roundTimesMs.size()), calibrationMs, {}};
    // Rounds follow one another in one flat list, and with equal times inside a round its median
    // is simply the time given.
    for (const double time : roundTimesMs)
        timings.frameTimesMs.insert(timings.frameTimesMs.end(), static_cast<std::size_t>(frames), time);
    return timings;
}

TEST(Performance, VerdictFollowsTheRule)
{
    struct Case {
        const char* name;
        FrameTimings baseline;
        FrameTimings actual;
        double maxSlowdown;
        bool passes;
    };
    // A row compares median over calibration on both sides. For the faster machine that is 1 / 5
    // against 2 / 10, a slowdown of 1; the slower scene has 2 / 5 against 2 / 10, so 2. Actual
    // rounds of 1, 2, 3 have spread (3 - 1) / 2 = 1, which lifts the limit to 2.5 for a slowdown
    // of 2. With 3.5 against 1.5 the slowdown is 2.33, beyond 2.08.
    const Case cases[] = {
        {"the same times", Timings(10, {1, 1, 1}), Timings(10, {1, 1, 1}), 1.25, true},
        {"faster", Timings(10, {2, 2, 2}), Timings(10, {1, 1, 1}), 1.25, true},
        {"just within maxSlowdown", Timings(10, {1, 1, 1}), Timings(10, {1.24, 1.24, 1.24}), 1.25, true},
        {"beyond maxSlowdown without spread", Timings(10, {1, 1, 1}), Timings(10, {1.3, 1.3, 1.3}), 1.25, false},
        // Round medians 1, 1.5, 2: spread (2 - 1) / 1.5; the limit 1.25 * (1 + 2/3) = 2.08.
        {"within the baseline's spread", Timings(10, {1, 1.5, 2}), Timings(10, {3, 3, 3}), 1.25, true},
        {"within the actual's spread", Timings(10, {1, 1, 1}), Timings(10, {1, 2, 3}), 1.25, true},
        {"beyond the spread", Timings(10, {1, 1.5, 2}), Timings(10, {3.5, 3.5, 3.5}), 1.25, false},
        // Half the calibration: a machine twice as fast, where half the time is the same speed.
        {"a faster machine", Timings(10, {2, 2, 2}), Timings(5, {1, 1, 1}), 1.25, true},
        {"a faster machine, slower scene", Timings(10, {2, 2, 2}), Timings(5, {2, 2, 2}), 1.25, false},
        {"a larger maxSlowdown", Timings(10, {1, 1, 1}), Timings(10, {2.9, 2.9, 2.9}), 3, true},
    };
    for (const Case& row : cases) {
        const PerformanceVerdict verdict = ComparePerformance(row.baseline, row.actual, row.maxSlowdown);
        EXPECT_EQ(verdict.passed, row.passes) << row.name << ": " << DescribePerformance(verdict);
    }
}

TEST(Performance, StatisticsArePercentilesOfAllFrames)
{
    FrameTimings timings{100, 1, 1, {}};
    // With an even number of frames the median is the mean of the middle two, 50 and 51. The
    // percentiles are values from the list itself, the 90th and 99th of 100, with no
    // interpolation.
    for (int i = 1; i <= 100; ++i)
        timings.frameTimesMs.push_back(i);
    const FrameStatistics statistics = StatisticsOf(timings);
    EXPECT_EQ(statistics.medianMs, 50.5);
    EXPECT_EQ(statistics.p90Ms, 90);
    EXPECT_EQ(statistics.p99Ms, 99);
    // Spread is measured between round medians, not between frames. A single round gives (50.5 -
    // 50.5) / 50.5 = 0, although its frames run from 1 to 100.
    EXPECT_EQ(statistics.spread, 0);
}

TEST(Performance, BadTimingsAndOptionsAreRefused)
{
    EXPECT_THROW(ValidateMaxSlowdown(0.9), std::invalid_argument);
    // NaN makes every ordered comparison false, so a check written only as "less than 1" would let
    // it through.
    EXPECT_THROW(ValidateMaxSlowdown(std::nan("")), std::invalid_argument);
    // Two rounds of two frames need four times, and three are given. The next two lines have a
    // calibration of 0, which could not be divided by, and a negative frame time.
    EXPECT_THROW(ValidateFrameTimings(FrameTimings{2, 2, 1, {1, 1, 1}}), std::invalid_argument);
    EXPECT_THROW(ValidateFrameTimings(FrameTimings{1, 1, 0, {1}}), std::invalid_argument);
    EXPECT_THROW(ValidateFrameTimings(FrameTimings{1, 1, 1, {-1}}), std::invalid_argument);
    const struct {
        const char* text;
        const char* cause;
    } files[] = {
        {"[1]", "not a JSON object"},
        {"{\"frames\": 1, \"rounds\": 1, \"calibrationMs\": 1}", "'frameTimesMs' is missing"},
        {"{\"frames\": 2, \"rounds\": 1, \"calibrationMs\": 1, \"frameTimesMs\": [1]}", "1 frame times for 1 rounds of 2"},
        {"{\"frames\": 1.5, \"rounds\": 1, \"calibrationMs\": 1, \"frameTimesMs\": [1]}", "'frames' is not a whole"},
    };
    for (const auto& file : files) {
        try {
            // The name is a label for the message, as the text is passed in directly. A bad file
            // has to raise runtime_error: invalid_argument is a logic_error, would pass the catch
            // below and fail the test.
            ReadFrameTimingsJson(file.text, "b.perf.json");
            ADD_FAILURE() << file.text << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("b.perf.json: "), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(file.cause), std::string::npos) << error.what();
        }
    }
}

// The order matters: the update outcome carries the new baseline, WriteSnapshotFiles puts it on
// disk, and the two checks after it compare with that file.
TEST(Performance, CheckRecordsComparesAndTravels)
{
    ScratchFolder folder;
    const SnapshotContext update{folder.Path("t.js"), folder.Path("out"), UpdateMode::All};
    // With the run's results folder, as a worker has it: the outcome carries its accept command.
    const SnapshotContext check{update.scriptPath, update.resultsFolder, UpdateMode::None, "", "", folder.Path("")};
    const FrameTimings recorded = Timings(10, {1, 1.1, 1});
    const SnapshotOutcome written = CheckPerformanceSnapshot(update, "orbit", recorded, 1.25);
    ASSERT_EQ(written.updatedBaselines, std::vector<std::string>{folder.Path("t.js.snapshots/orbit.perf.json")});
    WriteSnapshotFiles(written);

    EXPECT_TRUE(CheckPerformanceSnapshot(check, "orbit", Timings(10, {1.1, 1, 1.05}), 1.25).passed);
    // The recorded round medians 1, 1.1, 1 give a median of 1 and a spread of 0.1, so the limit is
    // 1.25 * 1.1 = 1.375. The run above had a slowdown of 1.05; this one has 3.
    const SnapshotOutcome slower = CheckPerformanceSnapshot(check, "orbit", Timings(10, {3, 3, 3}), 1.25);
    EXPECT_FALSE(slower.passed);
    EXPECT_NE(slower.message.find("snapshot.performance orbit: drawing is "), std::string::npos) << slower.message;
    ASSERT_TRUE(slower.attachment.has_value());

    // Compact JSON has no line breaks, so the outcome is a single line of text.
    const QByteArray line = QJsonDocument(OutcomeToJson(slower)).toJson(QJsonDocument::Compact);
    const SnapshotOutcome received = OutcomeFromJson(QJsonDocument::fromJson(line).object());
    ASSERT_TRUE(received.attachment.has_value());
    const auto* performance = std::get_if<PerformanceAttachment>(&*received.attachment);
    ASSERT_NE(performance, nullptr);
    // The doubles are compared exactly. 1.1 has no exact binary form, so the JSON must carry
    // enough digits to bring back the same value.
    EXPECT_EQ(performance->baseline.frameTimesMs, recorded.frameTimesMs);
    EXPECT_EQ(performance->actual.calibrationMs, 10);
    EXPECT_NE(performance->acceptCommand.find("kova-script accept"), std::string::npos) << performance->acceptCommand;
}

} // namespace
} // namespace KovaSnapshotTest
