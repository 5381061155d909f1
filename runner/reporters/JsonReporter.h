#pragma once
// The json reporter: the whole run as one JSON document, written when the run ends (its format is
// described in README.md, "Running a suite"). Each script as its attempt that counts ran: its
// output and standard error lines, the baselines it updated, and its tests with their status,
// time, message, earlier failures and the snapshot attachments the HTML report shows.

#include "ReportStream.h"
#include "RunEvents.h"
#include "Totals.h"

#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <map>

namespace KovaScript {

class JsonReporter : public RunReporter {
public:
    JsonReporter(const Totals& totals, ReportStream out) : m_totals(totals), m_out(std::move(out)) {}

    void RunBegins(const RunBegin& begin) override;
    void ScriptBegins(int script, const QString& name, int attempt) override;
    void Output(int script, const std::string& text) override;
    void ErrorLine(int script, const std::string& line) override;
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void Problem(const QString& line) override;
    void RunInterrupted(int signal) override;
    void RunEnds() override;

    // The document as it stands, with the time since RunBegins as the run's duration.
    QJsonObject Document() const;

private:
    struct Script {
        int attempt = 0;
        std::string output;
        QJsonArray errorLines;
        QJsonArray updated;
        std::vector<TestAttachment> attachments;
        std::optional<ScriptResult> result;
    };

    const Totals& m_totals;
    ReportStream m_out;
    RunBegin m_begin;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::map<int, Script> m_scripts;
    QJsonArray m_problems;
    QString m_interrupted;
};

} // namespace KovaScript
