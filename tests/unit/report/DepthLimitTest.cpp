// Nesting depth: a report at the limit works on a small stack in every operation, and a file
// nested deeper is refused before it can crash the host.

#include "ReportTestSupport.h"

#include "report/QtXmlReport.h"

#include <gtest/gtest.h>

#include <string>

using Kova::DebugScriptCommands::kMaxReportDepth;
using Kova::DebugScriptCommands::QtXmlReport;
using KovaReportTest::FailureText;
using KovaReportTest::RunOnSmallStack;
using KovaReportTest::ScratchFolder;

namespace {

const std::string kTooDeep =
    "could not restore report: its elements are nested deeper than " + std::to_string(kMaxReportDepth) + " levels";

// A chain of elements `depth` levels deep, each with its id, as a view would write it.
QByteArray NestedXml(int depth)
{
    QByteArray xml("<!DOCTYPE r>\n");
    for (int level = 1; level <= depth; ++level)
        xml += "<e ElementID=\"" + QByteArray::number(level) + "\">";
    for (int level = 1; level <= depth; ++level)
        xml += "</e>";
    return xml + "\n";
}

TEST(ReportDepthLimit, FileAtTheLimitRestoresComparesAndSavesOnASmallStack)
{
    ScratchFolder folder;
    const std::wstring path = folder.Write("deep.xml", NestedXml(kMaxReportDepth));
    const std::wstring copy = folder.Path("copy.xml");
    RunOnSmallStack([&] {
        QtXmlReport report1;
        QtXmlReport report2;
        EXPECT_TRUE(report1.Restore(path));
        EXPECT_TRUE(report2.Restore(path));
        std::wstring message = L"Same Reports";
        std::string ids;
        EXPECT_TRUE(report2.Compare(report1, message, ids));
        EXPECT_EQ(ids, std::to_string(kMaxReportDepth) + "," + std::to_string(kMaxReportDepth));
        EXPECT_FALSE(report2.ToText().empty());
        EXPECT_TRUE(report2.SaveTo(copy));
    });
    QtXmlReport reread;
    EXPECT_TRUE(reread.Restore(copy));
}

TEST(ReportDepthLimit, BuiltReportAtTheLimitGivesTextAndSavesOnASmallStack)
{
    ScratchFolder folder;
    const std::wstring path = folder.Path("built.xml");
    RunOnSmallStack([&] {
        QtXmlReport report;
        report.StartReport("r");
        for (int level = 2; level <= kMaxReportDepth; ++level)
            report.OpenElement("e");
        for (int level = 2; level <= kMaxReportDepth; ++level)
            report.CloseElement();
        report.EndReport();
        EXPECT_FALSE(report.ToText().empty());
        EXPECT_TRUE(report.SaveTo(path));
    });
}

TEST(ReportDepthLimit, DeeperFilesAreRefused)
{
    QByteArray entityNesting("<!DOCTYPE r [<!ENTITY e \"<e>\">]>\n<r>");
    for (int i = 0; i < 5000; ++i)
        entityNesting += "&e;";
    entityNesting += "</r>";
    QByteArray deepAfterScannerFault("<r a='1' a='2'>");
    for (int i = 0; i < 5000; ++i)
        deepAfterScannerFault += "<e>";
    for (int i = 0; i < 5000; ++i)
        deepAfterScannerFault += "</e>";
    deepAfterScannerFault += "</r>";
    QByteArray cutShortPastTheLimit = NestedXml(kMaxReportDepth + 10);
    cutShortPastTheLimit.truncate(cutShortPastTheLimit.indexOf("</e>"));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"one level past the limit", NestedXml(kMaxReportDepth + 1)},
        {"a hundred thousand levels", NestedXml(100000)},
        // Entities the streaming scan rejects but the DOM parser expands into nesting.
        {"unbalanced entity", entityNesting},
        // A fault that stops the streaming scan but not the DOM parser, then deep nesting.
        {"deep after a duplicate attribute", deepAfterScannerFault},
        // The limit is passed before the file turns malformed.
        {"cut short past the limit", cutShortPastTheLimit},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        const std::wstring path = folder.Write("deep.xml", c.bytes);
        RunOnSmallStack([&] {
            QtXmlReport report;
            EXPECT_EQ(FailureText([&] { report.Restore(path); }), kTooDeep) << c.name;
            EXPECT_FALSE(report.IsDefined()) << c.name;
            // Whatever the parser kept before it stopped can still be written and destroyed.
            report.ToText();
        });
    }
}

TEST(ReportDepthLimit, MalformedFileBelowTheLimitGetsTheParsersMessage)
{
    QByteArray cutShort = NestedXml(10);
    cutShort.chop(cutShort.size() - 40);
    ScratchFolder folder;
    const std::wstring path = folder.Write("cut.xml", cutShort);
    QtXmlReport report;
    EXPECT_EQ(FailureText([&] { report.Restore(path); }), "unexpected end of file at line 2, column 28");
}

} // namespace

namespace {

// The limit itself, written out: every other depth test derives its input from the constant.
TEST(ReportDepthLimit, TheLimitIs256Levels)
{
    ScratchFolder folder;
    QtXmlReport atLimit;
    EXPECT_EQ(FailureText([&] { atLimit.Restore(folder.Write("256.xml", NestedXml(256))); }), "");
    EXPECT_TRUE(atLimit.IsDefined());

    QtXmlReport pastLimit;
    EXPECT_EQ(FailureText([&] { pastLimit.Restore(folder.Write("257.xml", NestedXml(257))); }),
              "could not restore report: its elements are nested deeper than 256 levels");

    QtXmlReport built;
    built.StartReport("r");
    for (int level = 2; level <= 256; ++level)
        built.OpenElement("e");
    EXPECT_EQ(FailureText([&] { built.OpenElement("e"); }), "Trying to open an element nested deeper than 256 levels");
}

} // namespace
