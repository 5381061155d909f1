/*
 * Gathers each script's events in memory and turns them into one JSON file when the run ends.
 * Output and attachments collect in a working pair that each new attempt clears, and are copied
 * beside the result only when the attempt counts. Document reads just those copies, so a retried
 * attempt leaves no trace in the blob.
 */
#include "BlobReporter.h"

#include "common/RegularFile.h"

#include <QFile>

namespace KovaScript {
namespace {

// An image that cannot be read travels without its bytes: the merged report shows it as missing.
void Embed(const std::string& path, EmbeddedFiles& files)
{
    // An image named by several attachments of one script is read once. The map belongs to a
    // single script, so two scripts that share an image each carry its bytes.
    if (path.empty() || files.count(path))
        return;
    std::string bytes;
    if (Kova::ReadRegularFile(QFile::encodeName(QString::fromStdString(path)).toStdString(), bytes))
        files[path] = QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

void BlobReporter::RunBegins(const RunBegin& begin)
{
    m_begin = begin;
    // Restarts the clock that began at construction, so the blob's seconds leave out the time
    // before the run.
    m_start = std::chrono::steady_clock::now();
}

void BlobReporter::ScriptBegins(int script, const QString&, int)
{
    Script& held = m_scripts[script];
    held.output.clear();
    held.attachments.clear();
}

void BlobReporter::Output(int script, const std::string& text)
{
    m_scripts[script].output += text;
}

void BlobReporter::SnapshotKept(int script, const QString& test, const std::vector<std::string>&,
                                const std::optional<Kova::Snapshot::Attachment>& attachment)
{
    if (attachment)
        m_scripts[script].attachments.push_back({test, *attachment});
}

void BlobReporter::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    Script& held = m_scripts[script];
    // The working pair can stay as it is, because the next ScriptBegins for this script clears it.
    if (!counts)
        return;
    held.result = result;
    held.countedOutput = held.output;
    held.countedAttachments = held.attachments;
}

BlobDocument BlobReporter::Document() const
{
    BlobDocument blob;
    blob.shardIndex = m_begin.shardIndex;
    blob.shardCount = m_begin.shardCount;
    blob.seconds = SecondsSince(m_start);
    // The map is ordered by index, so scripts are written in that order, whichever ended first.
    for (const auto& [index, script] : m_scripts) {
        // A script with no counted attempt, such as one cut off by an interruption, has no result
        // and is left out.
        if (!script.result)
            continue;
        BlobScript& written = blob.scripts.emplace_back();
        written.index = GlobalScriptIndex(index, m_begin.shardIndex, m_begin.shardCount);
        written.result = *script.result;
        written.output = script.countedOutput;
        written.attachments = script.countedAttachments;
        for (const TestAttachment& attachment : script.countedAttachments)
            if (const auto* image = std::get_if<Kova::Snapshot::ImageAttachment>(&attachment.attachment)) {
                // Files are read at this point and not when the attachment arrived, so the images
                // must still be on disk.
                Embed(image->expectedPath, written.files);
                Embed(image->actualPath, written.files);
                Embed(image->diffPath, written.files);
            }
    }
    return blob;
}

void BlobReporter::RunEnds()
{
    // Returning before Document is called also spares reading the images when no blob was asked
    // for.
    if (m_path.isEmpty())
        return;
    ReportStream out(m_path, QStringLiteral("results blob"));
    const QByteArray bytes = BlobToJson(Document());
    out.Write(bytes.toStdString());
    out.Finish();
}

} // namespace KovaScript
