#pragma once
// The results of a run as the files written at its end need them: each script's result (of the
// attempt that counts) in the order the scripts were given, and the attachments of its snapshot
// checks in the order they were made.

#include "RunEvents.h"

#include <chrono>
#include <map>
#include <vector>

namespace KovaScript {

class RunRecord : public RunReporter {
public:
    void RunBegins(const RunBegin&) override { m_start = std::chrono::steady_clock::now(); }
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override
    {
        if (counts)
            m_scripts[script].result = result;
        else
            m_scripts[script].attachments.clear();
    }
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>&,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override
    {
        if (attachment)
            m_scripts[script].attachments.push_back({test, *attachment});
    }

    std::vector<ScriptResult> Results() const
    {
        std::vector<ScriptResult> results;
        for (const auto& [index, script] : m_scripts)
            results.push_back(script.result);
        return results;
    }
    std::vector<std::vector<TestAttachment>> Attachments() const
    {
        std::vector<std::vector<TestAttachment>> attachments;
        for (const auto& [index, script] : m_scripts)
            attachments.push_back(script.attachments);
        return attachments;
    }
    double Seconds() const { return SecondsSince(m_start); }

private:
    struct Script {
        ScriptResult result;
        std::vector<TestAttachment> attachments;
    };

    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::map<int, Script> m_scripts;
};

} // namespace KovaScript
