// Comparing two reports: the verdict, the message and the id text.

#include "ReportTestSupport.h"

#include "report/QtXmlReport.h"

#include <gtest/gtest.h>

#include <string>

using Kova::DebugScriptCommands::QtXmlReport;
using KovaReportTest::FailureText;
using KovaReportTest::FixturePath;
using KovaReportTest::RestoreFrom;

namespace {

// Pins down what Compare reports about two documents: whether they match, the message and the id
// pair. File pairs go through CompareFiles, which restores both and hands them to the local
// Compare; that one seeds message and ids with the two caller constants, so a test can tell a
// value that was written from one left alone. The other tests compare reports built in memory, and
// reports that are empty, of another class or not restored, where the refusal must leave the ids
// untouched.
const std::wstring kCallerMessage = L"Same Reports";
// Not of the "n,n" form a walk produces, so ids left untouched cannot pass for a result.
const std::string kCallerIds = "Not Defined";

struct Comparison {
    bool same;
    std::wstring message;
    std::string ids;
};

// Report 2 is the one whose Compare runs; Report 1 is passed to it.
Comparison Compare(const QtXmlReport& report2, const QtXmlReport& report1)
{
    // The two strings are in-out arguments and keep these values when Compare does not write them;
    // same is overwritten by the next line in any case.
    Comparison result{false, kCallerMessage, kCallerIds};
    result.same = report2.Compare(report1, result.message, result.ids);
    return result;
}

// Takes the files in the order Report 1, Report 2, while the local Compare takes Report 2 first.
// Swapping them changes the outcome for pairs such as overlays_changed.xml and base.xml.
Comparison CompareFiles(const std::string& report1File, const std::string& report2File)
{
    QtXmlReport report1;
    RestoreFrom(report1, FixturePath(report1File));
    QtXmlReport report2;
    RestoreFrom(report2, FixturePath(report2File));
    return Compare(report2, report1);
}

struct Row {
    const char* report1;
    const char* report2;
    bool same;
    std::wstring message;
    std::string ids;
};

TEST(ReportCompare, FilePairsGiveTheirVerdictMessageAndIds)
{
    // The ids that go with this message are those of the parents whose children were counted, as
    // the last test shows: a childless root against one with children gives "1,1".
    const std::wstring differentChildren = L"Nodes have different number of children";
    // Only the rows expecting "10,9" have two different ids, so they alone fix the order of the
    // pair. Some file pairs appear both ways round because Compare is not symmetric:
    // overlays_changed.xml matches base.xml as Report 1 but not as Report 2.
    const Row rows[] = {
        // Matches keep the caller's message; the ids are those of the last pair walked.
        {"base.xml", "base.xml", true, kCallerMessage, "9,9"},
        {"base.xml", "cosmetic.xml", true, kCallerMessage, "9,9"},
        {"base.xml", "reordered.xml", true, kCallerMessage, "9,9"},
        {"base.xml", "one_sided_attributes.xml", true, kCallerMessage, "9,9"},
        {"one_sided_attributes.xml", "base.xml", true, kCallerMessage, "9,9"},
        {"base.xml", "duplicate_id.xml", true, kCallerMessage, "9,9"},
        // One row of the message table each.
        {"base.xml", "different_id.xml", false, L"Nodes have different element id", "10,9"},
        {"base.xml", "different_root.xml", false,
         L"Nodes are of different types. Report 1 node is of type scene. Report 2 node is of type world", "1,1"},
        {"base.xml", "different_type.xml", false,
         L"Nodes have different values for Type Attribute. Report 1 node has Type: plane. Report 2 node has Type: curved",
         "4,4"},
        {"base.xml", "different_color.xml", false,
         L"Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: green", "3,3"},
        {"base.xml", "extra_child.xml", false, differentChildren, "2,2"},
        // Within the differing pair the last check to fail names the difference.
        {"base.xml", "different_id_and_name.xml", false,
         L"Nodes are of different types. Report 1 node is of type body. Report 2 node is of type mesh", "10,9"},
        {"base.xml", "different_type_and_color.xml", false,
         L"Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: green", "4,4"},
        // The walk stops at the first difference, depth first.
        {"base.xml", "two_differences.xml", false,
         L"Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: green", "3,3"},
        // Skipped subtrees: Report 2's Name decides, and Report 1 needs a Name as well.
        {"base.xml", "view_objects_changed.xml", true, kCallerMessage, "9,9"},
        {"base.xml", "kovalights_changed.xml", true, kCallerMessage, "9,9"},
        {"overlays_changed.xml", "base.xml", true, kCallerMessage, "9,9"},
        {"base.xml", "overlays_changed.xml", false,
         L"Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: green", "6,6"},
        {"base.xml", "view_objects_unnamed.xml", false,
         L"Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: green", "6,6"},
        {"view_objects_unnamed.xml", "base.xml", false,
         L"Nodes have different Color. Report 1 node has Color: green. Report 2 node has Color: red", "6,6"},
        // Children without a readable id are not walked but change the count.
        {"base.xml", "child_without_id.xml", false, differentChildren, "2,2"},
        {"base.xml", "duplicate_id_replacing.xml", false, differentChildren, "2,2"},
        {"base.xml", "exponent_id.xml", false, differentChildren, "1,1"},
        // A root without a readable id leaves nothing to walk, which is no match.
        {"base.xml", "root_without_id.xml", false, L"Root nodes are of different sizes", kCallerIds},
        {"root_without_id.xml", "base.xml", false, L"Root nodes are of different sizes", kCallerIds},
        {"root_without_id.xml", "root_id_not_integer.xml", false, L"Nothing to compare", kCallerIds},
        {"base.xml", "non_ascii_color.xml", false,
         L"Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: gr\u00FCn \u7EFF \U0001F7E2",
         "3,3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("Report 1 ") + row.report1 + ", Report 2 " + row.report2);
        const Comparison result = CompareFiles(row.report1, row.report2);
        EXPECT_EQ(result.same, row.same);
        EXPECT_EQ(result.message, row.message);
        EXPECT_EQ(result.ids, row.ids);
    }
}

// Reports built by a view compare the same way as restored ones, as long as Report 1 was
// restored (only a restored report counts as complete).
TEST(ReportCompare, BuiltReportComparesWithRestoredOne)
{
    QtXmlReport built;
    // The root takes ElementID 1 and body takes 2, in the order they are opened; body is the last
    // pair walked, which gives "2,2" below.
    built.StartReport("scene");
    built.OpenElement("body");
    built.SetAttribute("Color", std::wstring(L"red"));
    built.CloseElement();
    built.EndReport();

    KovaReportTest::ScratchFolder folder;
    const std::wstring path = folder.Path("saved.xml");
    ASSERT_TRUE(built.SaveTo(path));
    QtXmlReport restored;
    RestoreFrom(restored, path);

    Comparison result = Compare(built, restored);
    EXPECT_TRUE(result.same);
    EXPECT_EQ(result.ids, "2,2");

    QtXmlReport changed;
    changed.StartReport("scene");
    changed.OpenElement("body");
    changed.SetAttribute("Color", std::wstring(L"blue"));
    changed.CloseElement();
    changed.EndReport();
    result = Compare(changed, restored);
    EXPECT_FALSE(result.same);
    // Report 1 is named first though Report 2 runs the comparison: red comes from the restored
    // argument, blue from the changed report.
    EXPECT_EQ(result.message, L"Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: blue");
}

TEST(ReportCompare, RefusesWhatCannotBeComparedAndLeavesIdsAlone)
{
    // A minimal AReport of another class. The building calls do nothing, as only its type and its
    // defined state matter to the cases below.
    class OtherReport : public ZELVizCore::AReport {
    public:
        void StartReport(const std::string&) override {}
        void EndReport() override {}
        void OpenElement(const std::string&) override {}
        void CloseElement() override {}
        void SetAttribute(const std::string&, bool) override {}
        void SetAttribute(const std::string&, std::uint64_t) override {}
        void SetAttribute(const std::string&, const std::wstring&) override {}
        void SetAttribute(const std::string&, double) override {}
        void AddComment(const std::wstring&) override {}
        void AddText(const std::wstring&) override {}

    private:
        std::wstring ToTextImpl() const override { return std::wstring(); }
        bool SaveToImpl(const std::wstring&) const override { return false; }
        // Returning true lets Restore succeed and the report count as defined, so the refusal can
        // only be due to its class.
        bool RestoreImpl(const std::wstring&) override { return true; }
        // Not reached in this test: the class is only passed as Report 1, and Compare runs on
        // Report 2.
        bool CompareImpl(const AReport&, std::wstring&, std::string&) const override { return true; }
    };

    QtXmlReport restored;
    RestoreFrom(restored, FixturePath("base.xml"));
    QtXmlReport empty;
    QtXmlReport built;
    built.StartReport("scene");
    built.EndReport();
    // A restore that failed after an earlier success: a document, but not defined.
    QtXmlReport failed;
    RestoreFrom(failed, FixturePath("base.xml"));
    // The earlier success must not carry over. The failure text is checked to be non-empty so that
    // the case is known to start from a Restore that really failed.
    EXPECT_FALSE(FailureText([&] { failed.Restore(FixturePath("absent.xml")); }).empty());
    OtherReport other;
    other.Restore(L"anything");
    ASSERT_TRUE(other.IsDefined());

    // The reports are held by reference, so they must outlive the array. Report 1 is typed as
    // AReport so that another class fits too.
    struct Case {
        const char* name;
        const QtXmlReport& report2;
        const ZELVizCore::AReport& report1;
        std::wstring message;
    };
    // The second row breaks two rules at once, and its message shows that an empty Report 2 takes
    // precedence over the class of Report 1.
    const Case cases[] = {
        {"Report 2 empty", empty, restored, L"Nothing to compare"},
        {"Report 2 empty, Report 1 of another class", empty, other, L"Nothing to compare"},
        {"Report 1 of another class", restored, other,
         L"Report to compare not of the same type (Kova::DebugScriptCommands::QtXmlReport)"},
        {"Report 1 empty", restored, empty, L"Report to compare is not fully defined or complete"},
        {"Report 1 built, not restored", restored, built, L"Report to compare is not fully defined or complete"},
        {"Report 1 failed to restore", restored, failed, L"Report to compare is not fully defined or complete"},
    };
    for (const Case& c : cases) {
        std::wstring message = kCallerMessage;
        std::string ids = kCallerIds;
        EXPECT_FALSE(c.report2.Compare(c.report1, message, ids)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(ids, kCallerIds) << c.name;
    }

    // Report 2 itself need not be defined.
    const Comparison builtAgainstRestored = Compare(built, restored);
    EXPECT_FALSE(builtAgainstRestored.same);
    // built is a lone root without children, so the walk ends at the root pair, hence "1,1" below.
    EXPECT_EQ(builtAgainstRestored.message, L"Nodes have different number of children");
    EXPECT_EQ(builtAgainstRestored.ids, "1,1");
}

} // namespace
