// Renderer counters and JSON values against their baselines.

#include "snapshot/Counters.h"
#include "snapshot/JsonValues.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <stdexcept>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Checks how stored counters and JSON values are read, compared and described in words. The
// counter tests write a baseline, read it back and compare it with edited copies; the JSON tests
// mostly parse two texts, walk them to the first difference and match the sentence made from it.
// ErrorOf turns a std::runtime_error into its text, so that a refusal can be compared like a
// value. An action that throws nothing gives "(no error)", which no expected message equals, and
// another type of exception passes through to the test framework.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(Counters, BaselineRoundTripAndEachDifferenceNamed)
{
    const RendererCounters baseline = {3, 18, 36, 24, 0, 0, 0, 0, 1, 6, 12, 8};
    const std::string text = CountersJson(baseline);
    // rfind with position 0 matches only at the very start, so this pins the first lines and their
    // indent and leaves the rest open.
    EXPECT_EQ(text.rfind("{\n    \"newBodies\": 3,\n    \"newFaces\": 18,\n", 0), 0u) << text;
    EXPECT_EQ(ReadCountersJson(text, "tree.counts.json"), baseline);
    EXPECT_TRUE(CompareCounters(baseline, baseline).empty());

    RendererCounters now = baseline;
    // Counters are addressed by position: 1 is newFaces, 4 is deletedBodies and, further down, 11
    // is unchangedVertices. The differences are described in that order.
    now[1] = 20;
    now[4] = 1;
    const auto differences = CompareCounters(baseline, now);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(DescribeCounterDifferences(differences),
              "2 renderer counters differ: newFaces 18 in the baseline, 20 now; deletedBodies 0 in the baseline, 1 now");
    // Starting again from the baseline leaves a single difference, which checks the singular
    // wording. A negative count is compared and printed as it is.
    now = baseline;
    now[11] = -1;
    EXPECT_EQ(DescribeCounterDifferences(CompareCounters(baseline, now)),
              "1 renderer counter differs: unchangedVertices 8 in the baseline, -1 now");
}

TEST(Counters, BrokenBaselinesAreRefused)
{
    std::string full = CountersJson({});
    // Edits a fresh copy of the valid text, so one row's fault does not reach the next. The text
    // to replace must be exactly as the writer prints it: otherwise find gives npos and replace
    // throws std::out_of_range, which fails the test.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = full;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // Removing newEdges takes its comma and line end along, so the text stays valid JSON.
    // 3000000000 is above 2147483647, the largest 32-bit signed integer, and is refused like a
    // fraction or a string. In the last row newEdges is still there, so only the unknown name is
    // at fault.
    const Case cases[] = {
        {"{", "c.json: not JSON: unterminated object at offset 1"},
        {"[1, 2]", "c.json: not a JSON object of the twelve renderer counters"},
        {replaced("\"newEdges\": 0,\n", ""), "c.json: the counter newEdges is missing"},
        {replaced("\"newEdges\": 0", "\"newEdges\": 1.5"), "c.json: the counter newEdges is not an integer"},
        {replaced("\"newEdges\": 0", "\"newEdges\": \"7\""), "c.json: the counter newEdges is not an integer"},
        {replaced("\"newEdges\": 0", "\"newEdges\": 3000000000"), "c.json: the counter newEdges is not an integer"},
        {replaced("\"newEdges\": 0", "\"newEdges\": 0, \"newEdgse\": 0"), "c.json: newEdgse is not a renderer counter"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ErrorOf([&] { ReadCountersJson(row.text, "c.json"); }), row.error);
    }
}

TEST(JsonValues, FirstDifferingMemberByPath)
{
    const QJsonValue baseline = ParseJsonValue(
        R"({"parts": [{"name": "bolt", "mass": 12}, {"name": "nut", "mass": 3}], "odd key": true, "n": 1})", "b");
    struct Case {
        const char* name;
        const char* actual;
        const char* message; // empty when the values match
    };
    // Members are visited in name order, not as written: when n, "odd key" and parts[0].mass all
    // change, n is the one reported. A member or element found on one side only is a difference
    // too, with "(absent)" for the other side.
    const Case cases[] = {
        {"same, other member order and number form",
         R"({"n": 1.0, "odd key": true, "parts": [{"mass": 12, "name": "bolt"}, {"name": "nut", "mass": 3}]})", ""},
        {"nested string", R"({"parts": [{"name": "bolt", "mass": 12}, {"name": "washer", "mass": 3}], "odd key": true, "n": 1})",
         "the value differs at $.parts[1].name: \"nut\" in the baseline, \"washer\" now"},
        {"first in name order wins",
         R"({"parts": [{"name": "bolt", "mass": 13}, {"name": "nut", "mass": 3}], "odd key": false, "n": 2})",
         "the value differs at $.n: 1 in the baseline, 2 now"},
        {"quoted key", R"({"parts": [{"name": "bolt", "mass": 12}, {"name": "nut", "mass": 3}], "odd key": 1, "n": 1})",
         "the value differs at $[\"odd key\"]: true in the baseline, 1 now"},
        {"missing member", R"({"parts": [{"name": "bolt"}, {"name": "nut", "mass": 3}], "odd key": true, "n": 1})",
         "the value differs at $.parts[0].mass: 12 in the baseline, (absent) now"},
        {"a member only now, in name order",
         R"({"parts": [{"name": "bolt", "mass": 12}, {"name": "nut", "mass": 3}], "odd key": true, "n": 1, "m": 0})",
         "the value differs at $.m: (absent) in the baseline, 0 now"},
        {"longer array", R"({"parts": [{"name": "bolt", "mass": 12}, {"name": "nut", "mass": 3}, 7], "odd key": true, "n": 1})",
         "the value differs at $.parts[2]: (absent) in the baseline, 7 now"},
        {"another type at the top", "[1]",
         "the value differs at $: {\"n\":1,\"odd key\":true,\"parts\":[{\"mass\":12,\"name\":\"bolt\"},{\"mass\":3,"
         "\"name\":\"nut\"}]} in the baseline, [1] now"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto difference = FirstValueDifference(baseline, ParseJsonValue(row.actual, "a"));
        EXPECT_EQ(difference ? DescribeValueDifference(*difference) : "", row.message);
    }
    EXPECT_FALSE(FirstValueDifference(ParseJsonValue("null", "a"), ParseJsonValue(" null ", "b")));
    // A null is a value of its own and is described as null, unlike the "(absent)" of a missing
    // member.
    EXPECT_EQ(DescribeValueDifference(*FirstValueDifference(ParseJsonValue("\"x\"", "a"), ParseJsonValue("null", "b"))),
              "the value differs at $: \"x\" in the baseline, null now");
}

// The walk holds one level per depth, not a copy of every member: a million numbers compare
// without the memory they would take as steps, and deep nesting needs no stack.
TEST(JsonValues, TheWalkTakesMemoryByDepthNotBySize)
{
    // The bracket is left open so that one text can end in two ways. Both arrays share indices 0
    // to 999999, and the extra 2 at index 1000000 is found only after the equal elements are
    // passed.
    std::string wide = "[";
    for (int i = 0; i < 1000000; ++i)
        wide += i == 0 ? "0" : ",1";
    const QJsonValue baseline = ParseJsonValue(wide + "]", "a");
    const QJsonValue actual = ParseJsonValue(wide + ",2]", "b");
    rusage before {};
    // Read after parsing, because ru_maxrss is the peak of the process and does not go down: the
    // difference is what comparing adds above the peak that building the values had reached.
    getrusage(RUSAGE_SELF, &before);
    const auto difference = FirstValueDifference(baseline, actual);
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(difference);
    EXPECT_EQ(DescribeValueDifference(*difference), "the value differs at $[1000000]: (absent) in the baseline, 2 now");
    // Linux gives the peak in kB, so the limit is 32 MiB, about 33 bytes for each of the million
    // elements.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kB more at the peak while comparing";

    // Deeper than Qt's reader takes: built from the inside out.
    QJsonValue one(1), two(2);
    // A turn wraps each value in an array and an object, so 20000 turns make 40000 levels, with 1
    // against 2 at the bottom.
    for (int i = 0; i < 20000; ++i) {
        one = QJsonObject{{"a", QJsonArray{one}}};
        two = QJsonObject{{"a", QJsonArray{two}}};
    }
    const auto nested = FirstValueDifference(one, two);
    ASSERT_TRUE(nested);
    // The path is "$" and then ".a[0]" once per turn: 1 + 20000 * 5 = 100001 characters.
    EXPECT_EQ(nested->path.size(), 1 + 20000 * std::string(".a[0]").size());
}

TEST(JsonValues, StoredTextIsStableAndReadsBack)
{
    const QJsonValue value = ParseJsonValue(R"({"b": [1, 2.5, "three"], "a": {"z": null, "y": false}})", "v");
    const std::string text = JsonValueText(value);
    // Reading the text and writing it again gives the same bytes, so storing an unchanged value
    // leaves its file as it was.
    EXPECT_EQ(text, JsonValueText(ParseJsonValue(text, "again")));
    EXPECT_EQ(text.back(), '\n');
    // Members are written in name order: "a" comes first although the source starts with "b".
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
    EXPECT_FALSE(FirstValueDifference(value, ParseJsonValue(text, "again")));
    // A scalar can stand alone at the top, and its text is the value as given plus a line end.
    for (const char* scalar : {"42", "-0.5", "\"text\"", "true", "null"}) {
        SCOPED_TRACE(scalar);
        EXPECT_EQ(JsonValueText(ParseJsonValue(scalar, "s")), std::string(scalar) + "\n");
    }
    EXPECT_EQ(ErrorOf([] { ParseJsonValue("", "empty.json"); }), "empty.json: not JSON: no value");
    // Only the start of these two messages is compared, which pins the file name and the kind of
    // error but not the details after it.
    EXPECT_EQ(ErrorOf([] { ParseJsonValue("1 2", "two.json"); }).rfind("two.json: not JSON: ", 0), 0u);
    EXPECT_EQ(ErrorOf([] { ParseJsonValue("{\"a\": }", "bad.json"); }).rfind("bad.json: not JSON: ", 0), 0u);
}

} // namespace
} // namespace KovaSnapshotTest
