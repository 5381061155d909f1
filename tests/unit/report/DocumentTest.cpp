// Building a report and the text it gives.

#include "ReportTestSupport.h"

#include "report/QtXmlReport.h"
#include "report/QtXmlReportFactory.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using Kova::DebugScriptCommands::QtXmlReport;
using Kova::DebugScriptCommands::QtXmlReportFactory;
using KovaReportTest::FailureText;

namespace {

// Builds reports call by call and checks the XML they give. StartReport opens the root,
// OpenElement and CloseElement nest inside it, SetAttribute, AddComment and AddText act on the
// element currently open, and EndReport closes the document for good. Expected text is compared
// whole where the layout matters; where attribute order is left to the DOM, the text is parsed
// back and read by name. Calls out of turn are covered too: StartReport and EndReport throw, while
// building calls outside a started report are ignored. The last test checks the factory that
// creates such reports.
TEST(ReportDocument, TextHasDoctypeOneSpaceIndentEmptyTagsAndIdsInOpeningOrder)
{
    QtXmlReport report;
    report.StartReport("scene");
    report.OpenElement("a");
    report.OpenElement("c");
    report.CloseElement();
    report.AddComment(L"between");
    report.AddText(L"x < y & z");
    report.CloseElement();
    report.OpenElement("b");
    report.CloseElement();
    report.EndReport();

    // The c element ends before the comment, yet the comment and text stay inside a. No line break
    // is put around the text, since in mixed content it would become part of the text.
    EXPECT_EQ(report.ToText(), L"<!DOCTYPE scene>\n"
                               L"<scene ElementID=\"1\">\n"
                               L" <a ElementID=\"2\">\n"
                               L"  <c ElementID=\"3\"/>\n"
                               L"  <!--between-->x &lt; y &amp; z</a>\n"
                               L" <b ElementID=\"4\"/>\n"
                               L"</scene>\n");
}

TEST(ReportDocument, ReportThatWasNeverStartedHasNoTextAndIgnoresBuilding)
{
    QtXmlReport report;
    report.OpenElement("a");
    // The std::wstring has to be spelled out: a bare L"x" would pick the bool overload, as pointer
    // to bool is a standard conversion and is preferred to one through a constructor.
    report.SetAttribute("Name", std::wstring(L"x"));
    report.AddComment(L"c");
    report.AddText(L"t");
    report.CloseElement();
    EXPECT_EQ(report.ToText(), L"");
    EXPECT_FALSE(report.IsDefined());
    EXPECT_EQ(report.GetTypeName(), "QTXML");
}

// The text each overload writes, read back from the report's own text (the order of an
// element's attributes in the text is the DOM's, so the values are checked by name).
TEST(ReportDocument, AttributeOverloadsWriteTheirValueForms)
{
    struct Case {
        const char* name;
        std::function<void(QtXmlReport&)> set;
        const char* expected;
    };
    // The doubles follow six significant digits with trailing zeros dropped: 999999 stays as it
    // is, 1250000 becomes 1.25e+06, and 0.0001 stays plain where 0.00001234 becomes 1.234e-05. The
    // zero is written std::uint64_t{0} because a plain 0 converts equally well to bool, unsigned
    // and double, and the call would be ambiguous.
    const std::vector<Case> cases = {
        {"true", [](QtXmlReport& r) { r.SetAttribute("value", true); }, "true"},
        {"false", [](QtXmlReport& r) { r.SetAttribute("value", false); }, "false"},
        {"unsigned zero", [](QtXmlReport& r) { r.SetAttribute("value", std::uint64_t{0}); }, "0"},
        {"largest unsigned",
         [](QtXmlReport& r) { r.SetAttribute("value", std::numeric_limits<std::uint64_t>::max()); },
         "18446744073709551615"},
        {"wide string", [](QtXmlReport& r) { r.SetAttribute("value", std::wstring(L"a \"b\" <c>")); },
         "a \"b\" <c>"},
        {"half", [](QtXmlReport& r) { r.SetAttribute("value", 0.5); }, "0.5"},
        {"integral double", [](QtXmlReport& r) { r.SetAttribute("value", 3.0); }, "3"},
        {"six digits", [](QtXmlReport& r) { r.SetAttribute("value", 3.14159265); }, "3.14159"},
        {"one and a quarter million", [](QtXmlReport& r) { r.SetAttribute("value", 1250000.0); }, "1.25e+06"},
        {"just below a million", [](QtXmlReport& r) { r.SetAttribute("value", 999999.0); }, "999999"},
        {"small", [](QtXmlReport& r) { r.SetAttribute("value", 0.0001); }, "0.0001"},
        {"smaller", [](QtXmlReport& r) { r.SetAttribute("value", 0.00001234); }, "1.234e-05"},
        {"negative", [](QtXmlReport& r) { r.SetAttribute("value", -2.5); }, "-2.5"},
        {"set twice", [](QtXmlReport& r) {
             r.SetAttribute("value", std::wstring(L"first"));
             r.SetAttribute("value", std::wstring(L"second"));
         }, "second"},
    };

    QtXmlReport report;
    report.StartReport("values");
    for (const Case& c : cases) {
        report.OpenElement("v");
        c.set(report);
        report.CloseElement();
    }
    report.EndReport();

    QDomDocument parsed;
    ASSERT_TRUE(parsed.setContent(QString::fromStdWString(report.ToText())));
    const QDomNodeList elements = parsed.documentElement().childNodes();
    // Fatal, because the loop uses the element's position to index cases.
    ASSERT_EQ(elements.count(), static_cast<int>(cases.size()));
    for (int i = 0; i < elements.count(); ++i) {
        const QDomElement element = elements.at(i).toElement();
        // These are ElementID, written by OpenElement, and value; for the case set twice this also
        // shows that the second call replaced the first.
        EXPECT_EQ(element.attributes().count(), 2) << cases[i].name;
        EXPECT_EQ(element.attribute("value").toStdString(), cases[i].expected) << cases[i].name;
    }
}

// Names and repeated values are converted once and shared; each element must still get exactly
// the value it was given, whatever came before it.
TEST(ReportDocument, EachElementKeepsItsOwnValueWhenValuesRepeat)
{
    // Chosen to catch a stale or half-compared value: direct repeats, a prefix (plan) and an
    // extension (planes) of plane, an empty string after a non-empty one, and plane again at the
    // end. With a 16-bit wchar_t the two emoji share their first unit, D83D, and differ only in
    // the second, DE00 against DE01.
    const std::vector<std::wstring> values = {L"plane", L"plane", L"planes", L"plan", L"plane", L"", L"",
                                              L"\U0001F600", L"\U0001F600", L"\U0001F601", L"\U0001F600x",
                                              L"\u00E9", L"e", L"plane"};
    QtXmlReport report;
    report.StartReport("values");
    for (const std::wstring& value : values) {
        report.OpenElement("v");
        report.SetAttribute("Type", value);
        report.CloseElement();
    }
    // More names than the report remembers, on one element.
    report.OpenElement("many");
    for (int i = 0; i < 40; ++i)
        report.SetAttribute("name" + std::to_string(i), std::wstring(L"value ") + std::to_wstring(i));
    report.CloseElement();
    report.EndReport();

    QDomDocument parsed;
    ASSERT_TRUE(parsed.setContent(QString::fromStdWString(report.ToText())));
    const QDomNodeList elements = parsed.documentElement().childNodes();
    ASSERT_EQ(elements.count(), static_cast<int>(values.size()) + 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(elements.at(static_cast<int>(i)).toElement().attribute("Type").toStdWString(), values[i]) << i;
    const QDomElement many = elements.at(static_cast<int>(values.size())).toElement();
    EXPECT_EQ(many.attributes().count(), 41);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(many.attribute(QString("name%1").arg(i)), QString("value %1").arg(i));
}

// ElementID goes through the unsigned overload, so its text is the exact integer however large
// the counter grows; the double form would turn one million into "1e+06".
TEST(ReportDocument, ElementIdIsWrittenAsAnExactInteger)
{
    // Works because the overloads are virtual: StartReport and OpenElement reach these overrides
    // when they write ElementID. The using-declaration keeps the bool and std::wstring overloads
    // visible, which the two declared here would otherwise hide.
    class RecordingReport : public QtXmlReport {
    public:
        using QtXmlReport::SetAttribute;
        void SetAttribute(const std::string& name, std::uint64_t value) override
        {
            unsignedCalls.push_back(name + "=" + std::to_string(value));
            QtXmlReport::SetAttribute(name, value);
        }
        void SetAttribute(const std::string& name, double value) override
        {
            doubleCalls.push_back(name);
            QtXmlReport::SetAttribute(name, value);
        }
        std::vector<std::string> unsignedCalls;
        std::vector<std::string> doubleCalls;
    };

    RecordingReport report;
    report.StartReport("scene");
    report.OpenElement("a");
    report.CloseElement();
    report.EndReport();
    EXPECT_EQ(report.unsignedCalls, (std::vector<std::string>{"ElementID=1", "ElementID=2"}));
    EXPECT_TRUE(report.doubleCalls.empty());

    // Setting ElementID by hand reaches large values without opening a million elements. In
    // six-digit form 1234567 would come out as 1.23457e+06.
    QtXmlReport large;
    large.StartReport("scene");
    large.SetAttribute("ElementID", std::uint64_t{1000000});
    large.OpenElement("a");
    large.SetAttribute("ElementID", std::uint64_t{1234567});
    large.CloseElement();
    large.EndReport();
    EXPECT_EQ(large.ToText(), L"<!DOCTYPE scene>\n<scene ElementID=\"1000000\">\n <a ElementID=\"1234567\"/>\n</scene>\n");
}

TEST(ReportDocument, NamesAndValuesBeyondAsciiAreKept)
{
    QtXmlReport report;
    // Element names are narrow strings holding UTF-8: the bytes C3 A8 come out as U+00E8 in the
    // wide text. Comments are passed as wide strings instead.
    report.StartReport("sc\xC3\xA8ne");
    report.OpenElement("\xE9\x83\xA8\xE5\x93\x81");
    report.CloseElement();
    report.AddComment(L"\U0001F600");
    report.EndReport();
    EXPECT_EQ(report.ToText(), L"<!DOCTYPE sc\u00E8ne>\n<sc\u00E8ne ElementID=\"1\">\n <\u90E8\u54C1 ElementID=\"2\"/>\n"
                               L" <!--\U0001F600-->\n</sc\u00E8ne>\n");
}

TEST(ReportDocument, StartAndEndAreRefusedOutOfTurn)
{
    const std::string alreadyStarted = "Trying to start report but there is already started";
    // One message serves for a report never started, one with a child still open and one already
    // ended.
    const std::string openElements = "Trying to end report but there are open elements";

    QtXmlReport neverStarted;
    EXPECT_EQ(FailureText([&] { neverStarted.EndReport(); }), openElements);

    QtXmlReport building;
    building.StartReport("scene");
    EXPECT_EQ(FailureText([&] { building.StartReport("again"); }), alreadyStarted);
    building.OpenElement("child");
    EXPECT_EQ(FailureText([&] { building.EndReport(); }), openElements);
    building.CloseElement();
    building.EndReport();
    // Ending does not reset the report: an object holds one document, and a second StartReport is
    // refused before and after the end.
    EXPECT_EQ(FailureText([&] { building.StartReport("again"); }), alreadyStarted);
    EXPECT_EQ(FailureText([&] { building.EndReport(); }), openElements);

    // The refused calls left the finished report as it was.
    EXPECT_EQ(building.ToText(), L"<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <child ElementID=\"2\"/>\n</scene>\n");
}

TEST(ReportDocument, BuildingAfterTheEndIsIgnored)
{
    QtXmlReport report;
    report.StartReport("scene");
    report.EndReport();
    report.OpenElement("late");
    report.SetAttribute("Name", std::wstring(L"late"));
    report.AddText(L"late");
    report.CloseElement();
    EXPECT_EQ(report.ToText(), L"<!DOCTYPE scene>\n<scene ElementID=\"1\"/>\n");
}

TEST(ReportDocument, OpeningBeyondTheDepthLimitIsRefused)
{
    QtXmlReport report;
    report.StartReport("scene");
    // Starts at 2 because StartReport has already opened level 1: with a limit of 256 that makes
    // 255 calls.
    for (int depth = 2; depth <= Kova::DebugScriptCommands::kMaxReportDepth; ++depth)
        report.OpenElement("e");
    EXPECT_EQ(FailureText([&] { report.OpenElement("too_deep"); }),
              "Trying to open an element nested deeper than " +
                  std::to_string(Kova::DebugScriptCommands::kMaxReportDepth) + " levels");
    // As many closes as the loop above made opens. Had the refused element been opened after all,
    // one would still be open and EndReport would throw.
    for (int depth = 2; depth <= Kova::DebugScriptCommands::kMaxReportDepth; ++depth)
        report.CloseElement();
    report.EndReport();
    EXPECT_EQ(report.ToText().find(L"too_deep"), std::wstring::npos);
}

TEST(ReportFactory, MakesXmlReports)
{
    QtXmlReportFactory factory;
    EXPECT_EQ(factory.GetTypeName(), "QTXML");
    std::unique_ptr<ZELVizCore::AReport> report(factory.Create());
    ASSERT_NE(dynamic_cast<QtXmlReport*>(report.get()), nullptr);
    EXPECT_EQ(report->GetTypeName(), "QTXML");
    std::unique_ptr<ZELVizCore::AReport> second(factory.Create());
    // Both reports are alive at this point, so different addresses prove different objects.
    EXPECT_NE(report.get(), second.get());
}

} // namespace
