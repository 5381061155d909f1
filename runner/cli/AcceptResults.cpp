/*
 * Takes a results folder's files as new baselines in two stages: PlanAccept sorts the results into
 * accepted and refused, and only a plan without refusals is written, relative to the current
 * folder. Errors from either stage become Fatal with an "accept:" prefix.
 */
#include "AcceptResults.h"

#include "Fatal.h"
#include "Output.h"

#include "snapshot/AcceptResults.h"

#include <QRegularExpression>

#include <optional>
#include <stdexcept>

namespace KovaScript {

int AcceptResults(const QString& resultsFolder, const QString& filter)
{
    namespace Snapshot = Kova::Snapshot;
    std::optional<QRegularExpression> pattern;
    if (!filter.isEmpty())
        pattern.emplace(filter);
    Snapshot::AcceptPlan plan;
    try {
        plan = Snapshot::PlanAccept(resultsFolder.toStdString(), ".", pattern);
    } catch (const std::runtime_error& error) {
        throw Fatal(std::string("accept: ") + error.what());
    }
    if (!plan.refused.empty()) {
        // With 2 refused and 3 accepted, the text begins "refused 2 of 5 results:" and lists both
        // refusals.
        std::string text = "accept: nothing written; refused " + std::to_string(plan.refused.size()) + " of " +
                           std::to_string(plan.refused.size() + plan.accepted.size()) + " results:";
        for (const std::string& refusal : plan.refused)
            text += "\n  " + refusal;
        throw Fatal(text);
    }
    std::size_t written = 0;
    for (const Snapshot::AcceptedResult& result : plan.accepted) {
        try {
            Snapshot::WriteAccepted(result, ".");
        } catch (const std::runtime_error& error) {
            // Baselines written before the failure stay; if the third fails, the text ends "(after
            // 2 updated)".
            throw Fatal("accept: " + std::string(error.what()) + " (after " + std::to_string(written) +
                        " updated)");
        }
        ++written;
        WriteOut("updated: " + result.baselinePath + "\n");
    }
    // An empty plan also gets here, prints "updated 0 snapshots" and passes.
    WriteOut("updated " + std::to_string(written) + " snapshots\n");
    return ExitPassed;
}

} // namespace KovaScript
