// Outcomes and attachments survive the trip from worker to coordinator as JSON, and a garbled
// message is refused.

#include "SnapshotTestSupport.h"

#include "snapshot/Png.h"
#include "snapshot/SnapshotJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Sends snapshot outcomes through OutcomeToJson, compact text and OutcomeFromJson, and compares
// what comes back with what went in. ThroughText makes the trip and ExpectSame the comparison; the
// first test feeds them outcomes of real image and counters checks in a scratch folder as well as
// some built by hand. Those checks look for baselines on disk, so a recorded one has to go through
// WriteSnapshotFiles before a later check can find it. The second test takes one good message,
// spoils a single member for each case and expects a std::runtime_error with an exact text.
SnapshotOutcome ThroughText(const SnapshotOutcome& outcome)
{
    const QByteArray line = QJsonDocument(OutcomeToJson(outcome)).toJson(QJsonDocument::Compact);
    // Compact JSON puts no line breaks between members, and a line feed inside a string leaves as
    // an escape, so one outcome is one line of text.
    EXPECT_EQ(line.indexOf('\n'), -1);
    return OutcomeFromJson(QJsonDocument::fromJson(line).object());
}

void ExpectSame(const SnapshotOutcome& sent, const SnapshotOutcome& received)
{
    EXPECT_EQ(received.passed, sent.passed);
    EXPECT_EQ(received.message, sent.message);
    // ASSERT leaves this function, not the test: the loop below never indexes past a shorter
    // received list, while the caller goes on to its next outcome.
    ASSERT_EQ(received.files.size(), sent.files.size());
    for (std::size_t i = 0; i < sent.files.size(); ++i) {
        EXPECT_EQ(received.files[i].path, sent.files[i].path);
        EXPECT_EQ(received.files[i].bytes, sent.files[i].bytes);
    }
    EXPECT_EQ(received.updatedBaselines, sent.updatedBaselines);
    ASSERT_EQ(received.attachment.has_value(), sent.attachment.has_value());
    if (sent.attachment) {
        // Both attachments are written to JSON again and compared as text, whichever type they
        // hold. A member that AttachmentToJson left out would be absent from both texts, so the
        // test below also looks at single fields.
        EXPECT_EQ(QJsonDocument(AttachmentToJson(*received.attachment)).toJson(),
                  QJsonDocument(AttachmentToJson(*sent.attachment)).toJson());
    }
}

TEST(SnapshotJson, OutcomesRoundTrip)
{
    ScratchFolder folder;
    const SnapshotContext update{folder.Path("t.js"), folder.Path("out"), UpdateMode::All};
    const SnapshotContext check{update.scriptPath, update.resultsFolder, UpdateMode::None};
    const Image frame = SmoothDisc(30, 20, 14.0, 9.5, 6.0);
    Image changed = frame;
    // The disc is centred at (14, 9.5) with radius 6, so it begins at x = 8. Pixel (2, 2) lies on
    // the light ground and turns red: one changed pixel in 600.
    Set(changed, 2, 2, {255, 0, 0, 255});

    const SnapshotOutcome recorded = CheckImageSnapshot(update, "v", frame, {});
    WriteSnapshotFiles(recorded);
    // Twelve different values would show two places swapped; -12 here and 2147483647 below, the
    // largest signed 32-bit integer, show that sign and range survive.
    const RendererCounters counters = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12};
    WriteSnapshotFiles(CheckCountersSnapshot(update, "c", counters));
    RendererCounters otherCounters = counters;
    otherCounters[0] = 2147483647;

    SceneGraphDifferenceList differences;
    // The path holds a two-byte UTF-8 letter and the last value holds quotes, which JSON has to
    // escape and give back as they were.
    differences.listed.push_back({"<scene>#1 / caf\xC3\xA9#2", DifferenceKind::Color, "1 0 0", "0 \"1\" 0"});
    differences.listed.push_back({"<scene>#1 / b#3", DifferenceKind::OnlyInBaseline, "present", "absent"});
    differences.listed.push_back({"<scene>#1 / camera#2", DifferenceKind::AttributeOnlyInActual, "", "0 1 0", "Up"});
    // Larger than the three entries listed, so the total has to travel as a number of its own and
    // cannot be counted again from the list.
    differences.total = 70;
    SnapshotOutcome graph;
    graph.message = "snapshot.sceneGraph tree: \xE2\x80\xA6";
    graph.attachment = SceneGraphAttachment{"tree", differences, "kova-script accept out -g '^t\\.xml$'"};
    SnapshotOutcome missing;
    missing.message = "no baseline v.json yet";
    missing.attachment = ResultAttachment{"v", "kova-script accept out -g '^v\\.json$'"};

    // The order counts: the lines after the loop pick entry 2, the changed image, and entry 3, the
    // changed counters, by index.
    const SnapshotOutcome outcomes[] = {
        recorded,
        CheckImageSnapshot(check, "v", frame, {}),
        CheckImageSnapshot(check, "v", changed, {}),
        CheckCountersSnapshot(check, "c", otherCounters),
        graph,
        missing,
    };
    for (const SnapshotOutcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.message);
        ExpectSame(outcome, ThroughText(outcome));
    }
    EXPECT_EQ(outcomes[2].files.size(), 3u); // expected, actual, diff: bytes and all

    // Field by field, not only as the same JSON again.
    const SnapshotOutcome imageOutcome = ThroughText(outcomes[2]);
    const auto* image = std::get_if<ImageAttachment>(&*imageOutcome.attachment);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->diffPath, folder.Path("out/v-diff.png"));
    EXPECT_EQ(image->expectedPath, folder.Path("out/v-expected.png"));
    const SnapshotOutcome countersOutcome = ThroughText(outcomes[3]);
    const auto* counted = std::get_if<CountersAttachment>(&*countersOutcome.attachment);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->actual, otherCounters);
    EXPECT_EQ(counted->baseline, counters);
    const SnapshotOutcome graphOutcome = ThroughText(graph);
    const auto* tree = std::get_if<SceneGraphAttachment>(&*graphOutcome.attachment);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->differences.total, 70u);
    ASSERT_EQ(tree->differences.listed.size(), 3u);
    EXPECT_EQ(tree->differences.listed[0].kind, DifferenceKind::Color);
    EXPECT_EQ(tree->differences.listed[0].path, "<scene>#1 / caf\xC3\xA9#2");
    EXPECT_EQ(tree->differences.listed[0].actual, "0 \"1\" 0");
    EXPECT_EQ(tree->differences.listed[1].kind, DifferenceKind::OnlyInBaseline);
    EXPECT_EQ(tree->differences.listed[2].kind, DifferenceKind::AttributeOnlyInActual);
    EXPECT_EQ(tree->differences.listed[2].attribute, "Up");
    EXPECT_EQ(tree->acceptCommand, "kova-script accept out -g '^t\\.xml$'");
    const SnapshotOutcome missingOutcome = ThroughText(missing);
    const auto* result = std::get_if<ResultAttachment>(&*missingOutcome.attachment);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->name, "v");
    EXPECT_EQ(result->acceptCommand, "kova-script accept out -g '^v\\.json$'");

    // The changed frame as the first alternative of v: a check of it passes by that file, and
    // says which.
    const std::string alternativePath = folder.Path("t.js.snapshots/v.1.png");
    // An outcome made by hand is enough to put the file in place. v.png still holds the unchanged
    // frame, so the pass below has to come from v.1.png.
    WriteSnapshotFiles({true, "", {{alternativePath, EncodePng(changed)}}, {}, std::nullopt});
    const SnapshotOutcome byAlternative = CheckImageSnapshot(check, "v", changed, {});
    ExpectSame(byAlternative, ThroughText(byAlternative));
    const SnapshotOutcome alternativeOutcome = ThroughText(byAlternative);
    EXPECT_TRUE(alternativeOutcome.passed);
    EXPECT_TRUE(alternativeOutcome.files.empty());
    EXPECT_EQ(alternativeOutcome.matchedAlternative, alternativePath);
    const auto* alternative = std::get_if<AlternativeAttachment>(&*alternativeOutcome.attachment);
    ASSERT_NE(alternative, nullptr);
    EXPECT_EQ(alternative->name, "v");
    EXPECT_EQ(alternative->baselinePath, alternativePath);
}

TEST(SnapshotJson, GarbledMessagesAreRefused)
{
    const QJsonObject good = OutcomeToJson(SnapshotOutcome{false, "m", {{"p", {1, 2, 3}}}, {"b"},
                                                           CountersAttachment{"c", {}, {}}});
    // The unspoiled message has to be accepted, or a refusal below would prove nothing about the
    // one change made to it.
    ASSERT_NO_THROW(OutcomeFromJson(good));
    const auto with = [&](const std::function<void(QJsonObject&)>& change) {
        QJsonObject object = good;
        change(object);
        return object;
    };
    const auto attachment = [&](const std::function<void(QJsonObject&)>& change) {
        return with([&](QJsonObject& object) {
            // toObject returns a copy; unless it is put back under "attachment", the change is
            // lost.
            QJsonObject inner = object["attachment"].toObject();
            change(inner);
            object["attachment"] = inner;
        });
    };
    struct Case {
        const char* name;
        QJsonObject message;
        const char* error;
    };
    const Case cases[] = {
        {"no verdict", with([](QJsonObject& o) { o.remove("passed"); }),
         "snapshot message: the outcome member 'passed' is missing or not true or false"},
        {"message not text", with([](QJsonObject& o) { o["message"] = 3; }),
         "snapshot message: the outcome member 'message' is missing or not a string"},
        {"file not base64",
         with([](QJsonObject& o) { o["files"] = QJsonArray{QJsonObject{{"path", "p"}, {"base64", "!!"}}}; }),
         "snapshot message: a file's content is not base64"},
        {"file without path", with([](QJsonObject& o) { o["files"] = QJsonArray{QJsonObject{{"base64", ""}}}; }),
         "snapshot message: a file member 'path' is missing or not a string"},
        {"unknown attachment", attachment([](QJsonObject& a) { a["kind"] = "sound"; }),
         "snapshot message: unknown attachment kind 'sound'"},
        {"eleven counters", attachment([](QJsonObject& a) {
             QJsonArray counters = a["actual"].toArray();
             counters.removeLast();
             a["actual"] = counters;
         }),
         "snapshot message: the actual counters does not hold twelve counters"},
        {"fractional counter", attachment([](QJsonObject& a) {
             QJsonArray counters = a["actual"].toArray();
             // JSON has a single number type, so 1.5 is a legal entry and the reader needs its own
             // test for whole numbers.
             counters[0] = 1.5;
             a["actual"] = counters;
         }),
         "snapshot message: the actual counters holds a counter that is not an integer"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            OutcomeFromJson(row.message);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            // The whole text is compared, so a message refused for another reason than the row's
            // own fails too.
            EXPECT_STREQ(error.what(), row.error);
        }
    }
}

} // namespace
} // namespace KovaSnapshotTest
