// The report's text as a wide string: each character of the document's text once, a character
// beyond the Basic Multilingual Plane as one wide character wherever its two UTF-16 units fall.

#include "report/QtXmlReport.h"

#include <gtest/gtest.h>

#include <string>

using Kova::DebugScriptCommands::QtXmlReport;

namespace {

std::wstring TextOfReportHolding(const std::wstring& text)
{
    QtXmlReport report;
    report.StartReport("scene");
    report.AddText(text);
    report.EndReport();
    return report.ToText();
}

TEST(ReportText, CharactersBeyondTheBasicPlaneSurviveAtEveryPosition)
{
    const std::wstring prologue = L"<!DOCTYPE scene>\n<scene ElementID=\"1\">";
    const std::wstring epilogue = L"</scene>\n";
    // The text is converted in blocks of a few thousand units; walk a pair of surrogates across
    // the first block's end, and put more of them further on.
    for (std::size_t padding = 1990; padding < 2070; ++padding) {
        SCOPED_TRACE("after " + std::to_string(padding) + " letters");
        const std::wstring text = std::wstring(padding, L'a') + L"\U0001F7E2" + L"\u00E9\u7EFF" +
                                  std::wstring(5000, L'b') + L"\U0001D11E\U0001D11E";
        EXPECT_EQ(TextOfReportHolding(text), prologue + text + epilogue);
    }
    EXPECT_EQ(TextOfReportHolding(L"\U0001F600"), prologue + L"\U0001F600" + epilogue);
}

} // namespace
