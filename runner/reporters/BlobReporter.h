#pragma once
// --blob FILE: the run's (or shard's) results as one self-contained file (ResultsBlob.h), written
// at the end of the run. Each script as its attempt that counts ran, with its index in the whole
// suite, its output, and its snapshot attachments with the bytes of their image files.

#include "ReportStream.h"
#include "ResultsBlob.h"
#include "RunEvents.h"

#include <chrono>
#include <map>
#include <optional>

namespace KovaScript {

class BlobReporter : public RunReporter {
public:
    // An empty path: no blob.
    explicit BlobReporter(QString path) : m_path(std::move(path)) {}

    void RunBegins(const RunBegin& begin) override;
    void ScriptBegins(int script, const QString& name, int attempt) override;
    void Output(int script, const std::string& text) override;
    void SnapshotKept(int script, const QString& test, const std::vector<std::string>& updated,
                      const std::optional<Kova::Snapshot::Attachment>& attachment) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    // Throws Fatal naming the file when it cannot be written.
    void RunEnds() override;

    // The blob as it stands, image files read now.
    BlobDocument Document() const;

private:
    struct Script {
        std::string output;
        std::vector<TestAttachment> attachments;
        std::optional<ScriptResult> result;
        std::string countedOutput;
        std::vector<TestAttachment> countedAttachments;
    };

    QString m_path;
    RunBegin m_begin;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::map<int, Script> m_scripts;
};

} // namespace KovaScript
