/*
 * Joins blobs in three steps: each is read and its scripts are put in one map keyed by their index
 * in the suite, the results are copied out in index order, and the JUnit file and the HTML report
 * are written from them. The order of the blobs given therefore does not matter. The JUnit path is
 * checked before a blob is read, so a long merge does not end on a path that cannot be written.
 * Errors leave as Fatal, and a failing HTML report comes after the JUnit file is already in place.
 */
#include "MergeReports.h"

#include "Fatal.h"
#include "JUnitReport.h"
#include "Output.h"
#include "ReportStream.h"
#include "ResultsBlob.h"
#include "SnapshotReport.h"

#include "common/AtomicFile.h"
#include "common/RegularFile.h"

#include "snapshot/HtmlReport.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace KovaScript {
namespace {

// Keeps the path beside the script so that a second blob with the same index can be reported with
// both file names.
struct Merged {
    BlobScript script;
    QString blob;   // the file it came from
};

// Answers a parsed blob or throws. Reading and parsing fail with different messages: BlobFromJson
// knows the fault but not the file, so its std::runtime_error is caught here and thrown again with
// the path in front.
BlobDocument ReadBlob(const QString& path)
{
    std::string bytes;
    std::string error;
    if (!Kova::ReadRegularFile(QFile::encodeName(path).toStdString(), bytes, &error))
        throw Fatal(QStringLiteral("cannot read results blob '%1': %2").arg(path, QString::fromLocal8Bit(error.c_str()))
                        .toStdString());
    try {
        return BlobFromJson(QByteArray(bytes.data(), static_cast<int>(bytes.size())));
    } catch (const std::runtime_error& cause) {
        throw Fatal(QStringLiteral("'%1' is not a results blob of kova-script: %2")
                        .arg(path, QString::fromUtf8(cause.what()))
                        .toStdString());
    }
}

// The images of an attachment as files in `folder`, its paths pointing at them; a path whose
// bytes the blob does not hold stays as it was, and the report shows it missing.
void ExtractImages(BlobScript& script, const QString& folder, int& written)
{
    for (TestAttachment& attachment : script.attachments) {
        auto* image = std::get_if<Kova::Snapshot::ImageAttachment>(&attachment.attachment);
        if (!image)
            continue;
        // Pointers to the three paths let one loop rewrite them in place, inside the variant held
        // by the script. An empty path is an image the attachment does not have.
        for (std::string* path : {&image->expectedPath, &image->actualPath, &image->diffPath}) {
            const auto found = script.files.find(*path);
            if (path->empty() || found == script.files.end())
                continue;
            // The caller keeps one counter for all scripts, so names run 1.png, 2.png, 3.png
            // through the whole merge and images of different scripts never overwrite each other
            // in the shared folder.
            const std::string file = (folder + QStringLiteral("/%1.png").arg(++written)).toStdString();
            std::string error;
            if (!Kova::WriteFileAtomically(file, std::string_view(found->second.constData(), found->second.size()),
                                           &error))
                throw Fatal("cannot write the image '" + file + "': " + error);
            *path = file;
        }
    }
}

} // namespace

int MergeReports(const std::vector<QString>& blobs, const QString& junitPath, const QString& htmlFolder)
{
    if (!junitPath.isEmpty())
        CheckReportFile(junitPath, QStringLiteral("JUnit"));
    // Ordered by index: a blob holding scripts 1 and 3 followed by one holding 0 and 2 is walked
    // below as 0, 1, 2, 3.
    std::map<int, Merged> scripts;
    double seconds = 0;
    for (const QString& path : blobs) {
        BlobDocument blob = ReadBlob(path);
        // The sum of the shards' times, not the longest: blobs of 30 and 40 seconds make a report
        // of 70.
        seconds += blob.seconds;
        for (BlobScript& script : blob.scripts) {
            const auto earlier = scripts.find(script.index);
            // An index held twice stops the merge, as counting both would give wrong totals.
            // Indexes start at 0 and the message counts from 1, so index 4 is named script 5.
            if (earlier != scripts.end())
                throw Fatal(QStringLiteral("'%1' and '%2' both hold script %3 of the suite ('%4'): merge each "
                                           "shard's blob once")
                                .arg(earlier->second.blob, path)
                                .arg(script.index + 1)
                                .arg(script.result.name)
                                .toStdString());
            const int index = script.index;
            scripts.emplace(index, Merged{std::move(script), path});
        }
    }

    std::vector<ScriptResult> results;
    for (const auto& [index, merged] : scripts)
        results.push_back(merged.script.result);
    if (!junitPath.isEmpty()) {
        QString error;
        if (!WriteJUnitReport(junitPath, results, error))
            throw Fatal(QStringLiteral("cannot write JUnit file '%1': %2").arg(junitPath, error).toStdString());
    }
    if (!htmlFolder.isEmpty()) {
        // WriteHtmlReport copies each image from a file; the blobs' images wait here until then.
        const QTemporaryDir images;
        if (!images.isValid())
            throw Fatal(QStringLiteral("cannot make a temporary folder for the images: %1")
                            .arg(images.errorString())
                            .toStdString());
        // One entry for each script, an empty one included, in the order of `results`: entry n of
        // both vectors belongs to the same script, which ReportOf is given them for.
        std::vector<std::vector<TestAttachment>> attachments;
        int written = 0;
        for (auto& [index, merged] : scripts) {
            // Must come before the copy below, which would otherwise carry the paths of the
            // machine that ran the shard. The temporary folder is removed at the end of this
            // block, after WriteHtmlReport has returned.
            ExtractImages(merged.script, images.path(), written);
            attachments.push_back(merged.script.attachments);
        }
        try {
            Kova::Snapshot::WriteHtmlReport(ReportOf(results, attachments, seconds), htmlFolder.toStdString());
        } catch (const std::exception& error) {
            throw Fatal(QStringLiteral("cannot write the HTML report '%1': %2")
                            .arg(htmlFolder, QString::fromUtf8(error.what()))
                            .toStdString());
        }
    }

    // Skipped tests go into neither total, and a test that passed after earlier failures counts as
    // passed. With nothing failed, even when nothing ran, the status is ExitPassed.
    int passed = 0;
    int failed = 0;
    for (const ScriptResult& result : results)
        for (const TestResult& test : result.tests)
            if (!test.skipped)
                ++(test.passed ? passed : failed);
    WriteOut(QStringLiteral("merged %1 report%2: %3 passed, %4 failed\n")
                 .arg(blobs.size())
                 .arg(blobs.size() == 1 ? "" : "s")
                 .arg(passed)
                 .arg(failed));
    return failed == 0 ? ExitPassed : ExitFailed;
}

} // namespace KovaScript
