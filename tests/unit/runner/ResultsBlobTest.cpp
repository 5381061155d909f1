// The results blob: what the blob reporter hears comes back whole from the file's bytes (tests
// with every field, output, attachments and embedded images), each script under its index in the
// whole suite; a file that is not a blob is refused with its cause.

#include "BlobReporter.h"
#include "ResultsBlob.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace KovaScript {
namespace {

// Checks the results blob from both sides. One test feeds a reporter the events of a run in order,
// turns its document into JSON bytes and back, and compares what returns with what went in.
// FullTest builds the failed test that serves as input and, built a second time, as the expected
// value, so it must give the same values on each call. The other test hands broken bytes to the
// reader and looks for the cause in the exception's text.
TestResult FullTest()
{
    TestResult test(QStringLiteral("front view"), false, QStringLiteral("738 pixels differ\n  more"), 0.125);
    test.errorType = QStringLiteral("timeout");
    test.line = 4;
    test.codeFrame = QStringLiteral("  3 | a\n> 4 | b\n  5 | c");
    test.earlierFailures.push_back({QStringLiteral("first try"), QStringLiteral("failure")});
    return test;
}

TEST(ResultsBlob, AShardsEventsComeBackWholeUnderTheirIndexInTheSuite)
{
    KovaTest::ScratchFolder scratch;
    const std::string actual = scratch.Path("front-actual.png");
    // The explicit length is needed because the text holds a NUL byte, where a constructor from a
    // bare pointer would stop.
    const std::string image("\x89PNG\r\n\x1a\n\0bytes", 13);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reporter is given its path.
    std::ofstream(actual, std::ios::binary) << image;

    // The extra parentheses make this an object; without them the line would declare a function.
    BlobReporter reporter((QString()));
    reporter.RunBegins({2, 1, 2, 2, 3});
    // Script 0 of shard 2/3 fails once, then passes on its retry: only the retry's output counts.
    reporter.ScriptBegins(0, "a.js", 1);
    reporter.Output(0, "first attempt\n");
    // The last argument is false because a retry follows, so this result must not show up in the
    // blob: two scripts are expected below, not three.
    reporter.ScriptEnds(0, {"a.js", {TestResult("t", false, "no", 0)}, 0.5}, false);
    reporter.ScriptBegins(0, "a.js", 2);
    reporter.Output(0, "second attempt\n");
    ScriptResult passed{"a.js", {TestResult("t", true, "", 0.25)}, 0.25};
    // The earlier failure travels inside the result handed over. The count of 1 checked below is
    // this entry alone, with nothing added from the first attempt.
    passed.tests[0].earlierFailures.push_back({"no", "failure"});
    reporter.ScriptEnds(0, passed, true);
    reporter.ScriptBegins(1, "b.js", 1);
    reporter.SnapshotKept(1, "front view", {},
                          Kova::Snapshot::Attachment(Kova::Snapshot::ImageAttachment{"front", "", actual, "gone.png"}));
    reporter.ScriptEnds(1, {"b.js", {FullTest()}, 1.5}, true);

    const BlobDocument blob = BlobFromJson(BlobToJson(reporter.Document()));
    EXPECT_EQ(blob.shardIndex, 2);
    EXPECT_EQ(blob.shardCount, 3);
    ASSERT_EQ(blob.scripts.size(), 2u);
    // Shard 2 of 3 holds every third script from index 1 on: 0 * 3 + 1 = 1 here, and 1 * 3 + 1 = 4
    // for the second script.
    EXPECT_EQ(blob.scripts[0].index, 1);
    EXPECT_EQ(blob.scripts[0].output, "second attempt\n");
    ASSERT_EQ(blob.scripts[0].result.tests.size(), 1u);
    EXPECT_TRUE(blob.scripts[0].result.tests[0].passed);
    EXPECT_EQ(blob.scripts[0].result.tests[0].earlierFailures.size(), 1u);

    const BlobScript& second = blob.scripts[1];
    EXPECT_EQ(second.index, 4);
    EXPECT_EQ(second.result.name, "b.js");
    EXPECT_EQ(second.result.seconds, 1.5);
    ASSERT_EQ(second.result.tests.size(), 1u);
    const TestResult& test = second.result.tests[0];
    const TestResult expected = FullTest();
    EXPECT_EQ(test.name, expected.name);
    EXPECT_FALSE(test.passed);
    EXPECT_FALSE(test.skipped);
    EXPECT_EQ(test.message, expected.message);
    EXPECT_EQ(test.errorType, expected.errorType);
    EXPECT_EQ(test.seconds, expected.seconds);
    EXPECT_EQ(test.line, 4);
    EXPECT_EQ(test.codeFrame, expected.codeFrame);
    ASSERT_EQ(test.earlierFailures.size(), 1u);
    EXPECT_EQ(test.earlierFailures[0].message, "first try");
    EXPECT_EQ(test.earlierFailures[0].type, "failure");

    ASSERT_EQ(second.attachments.size(), 1u);
    EXPECT_EQ(second.attachments[0].test, "front view");
    // get_if gives null when the variant holds another kind, so the pointer is checked before it
    // is used.
    const auto* attachment = std::get_if<Kova::Snapshot::ImageAttachment>(&second.attachments[0].attachment);
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->actualPath, actual);
    EXPECT_EQ(attachment->diffPath, "gone.png");
    // The image that could be read travels with its bytes, the missing one without.
    ASSERT_EQ(second.files.size(), 1u);
    ASSERT_EQ(second.files.count(actual), 1u);
    EXPECT_EQ(second.files.at(actual).toStdString(), image);
}

TEST(ResultsBlob, WhatIsNotABlobIsRefusedWithItsCause)
{
    const QByteArray valid = BlobToJson(BlobDocument{});
    // An empty document is accepted, which shows that the refusals below come from the fault in
    // the row and not from a reader that refuses everything.
    ASSERT_NO_THROW(BlobFromJson(valid));
    // The rows go from the outside in: the syntax, the format, the version, a missing member,
    // shard 3 of 2, then faults inside a script. Tests are counted from one in the messages, so
    // the first element of the array is "test 1".
    const struct {
        const char* name;
        QByteArray bytes;
        const char* cause;
    } cases[] = {
        {"not JSON", "<testsuites/>", "not JSON"},
        {"other JSON", R"({"run": {}})", "not a results blob"},
        {"a later version", R"({"format":"kova-script-results","version":2})", "version 2"},
        {"no scripts", R"({"format":"kova-script-results","version":1,"shard":{"index":1,"count":1},"seconds":0})",
         "'scripts'"},
        {"shard beyond its count",
         R"({"format":"kova-script-results","version":1,"shard":{"index":3,"count":2},"seconds":0,"scripts":[]})",
         "greater than its count"},
        {"a test without its status",
         R"({"format":"kova-script-results","version":1,"shard":{"index":1,"count":1},"seconds":0,"scripts":[)"
         R"({"index":0,"name":"a.js","seconds":0,"output":"","attachments":[],"files":{},"tests":[{"name":"t"}]}]})",
         "test 1 member 'passed'"},
        {"a file that is not base64",
         R"({"format":"kova-script-results","version":1,"shard":{"index":1,"count":1},"seconds":0,"scripts":[)"
         R"({"index":0,"name":"a.js","seconds":0,"output":"","attachments":[],"files":{"a.png":"@@"},"tests":[]}]})",
         "'a.png' is not base64"},
    };
    for (const auto& row : cases) {
        try {
            BlobFromJson(row.bytes);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(row.cause), std::string::npos) << row.name << ": " << error.what();
        }
    }
}

} // namespace
} // namespace KovaScript
