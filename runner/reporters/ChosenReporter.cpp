/*
 * Makes the one reporter that a choice names and gives it the stream it writes to. Each branch
 * returns straight after moving the stream, so a new branch must do the same and not fall through
 * to another use of it.
 */
#include "ChosenReporter.h"

#include "DotReporter.h"
#include "GithubReporter.h"
#include "JsonReporter.h"
#include "TapReporter.h"
#include "TerminalReporter.h"

#include <stdexcept>

namespace KovaScript {

std::unique_ptr<RunReporter> MakeReporter(const ReporterChoice& choice, const Totals& totals)
{
    const QString what = choice.name == "tap" ? QStringLiteral("TAP")
                         : choice.name == "json" ? QStringLiteral("JSON")
                                                 : choice.name;
    // Checked while the reporter is being made, before a stream for the file exists.
    if (!choice.path.isEmpty())
        CheckReportFile(choice.path, what);
    ReportStream out = choice.path.isEmpty() ? ReportStream() : ReportStream(choice.path, what);
    if (choice.name == "list") {
        auto list = std::make_unique<TerminalReporter>(totals, std::move(out));
        // A list written to a file gets no colour, whatever OutputHasColour would answer.
        list->SetColour(choice.path.isEmpty() && OutputHasColour());
        return list;
    }
    if (choice.name == "dot")
        return std::make_unique<DotReporter>(totals, std::move(out));
    if (choice.name == "tap")
        return std::make_unique<TapReporter>(std::move(out));
    if (choice.name == "github")
        return std::make_unique<GithubReporter>(totals, std::move(out));
    if (choice.name == "json")
        return std::make_unique<JsonReporter>(totals, std::move(out));
    // ParseOptions lets only the names above through.
    throw std::logic_error("no reporter named " + choice.name.toStdString());
}

} // namespace KovaScript
