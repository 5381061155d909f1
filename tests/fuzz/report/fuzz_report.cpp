// Restores arbitrary bytes as a report file and uses whatever comes of it: text, save, and
// comparison with itself and with a known report, all on a 1 MiB stack, as a host thread may
// have. A file the report accepts must also be parsed exactly as Qt's DOM parses it unguarded,
// written as text and saved exactly as Qt's own writer writes that document; and comparing the
// files while reading them must answer exactly as comparing the restored documents does, or
// leave the answer to them; and comparing the files restored into tables must answer (or fail)
// exactly as the documents do.

#include "report/DepthLimitedParse.h"
#include "report/QtXmlReport.h"
#include "report/StreamingCompare.h"
#include "tests/support/ComparisonOutcome.h"
#include "tests/support/QtSavedBytes.h"

#include <QDomDocument>
#include <QFile>
#include <QString>

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

using Kova::DebugScriptCommands::QtXmlReport;

namespace {

using namespace Kova::DebugScriptCommands::Testing;

// The scratch files of this process, in TMPDIR (/tmp when it is unset), removed when it exits.
class ScratchFiles {
public:
    ScratchFiles()
    {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = root != nullptr && *root != '\0' ? root : "/tmp";
        pattern += "/kova-fuzz-report-XXXXXX";
        const int descriptor = mkstemp(pattern.data());
        if (descriptor < 0) {
            std::perror(pattern.c_str());
            std::abort();
        }
        close(descriptor);
        input = pattern;
        saved = input + ".saved";
        firstPart = input + ".first";
        secondPart = input + ".second";
    }
    ~ScratchFiles()
    {
        for (const std::string* path : {&input, &saved, &firstPart, &secondPart})
            std::remove(path->c_str());
    }

    std::string input;
    std::string saved;
    // An input holding a form feed, which no report can hold, is also two files: the bytes
    // before it and the bytes after it, compared with each other.
    std::string firstPart;
    std::string secondPart;
    bool twoParts = false;
};

ScratchFiles& Scratch()
{
    static ScratchFiles files;
    return files;
}

std::wstring Wide(const std::string& path)
{
    return QString::fromStdString(path).toStdWString();
}

const QtXmlReport& Reference()
{
    static QtXmlReport* const reference = [] {
        auto* report = new QtXmlReport();
        if (!report->Restore(Wide(KOVA_FUZZ_REFERENCE_REPORT)))
            std::abort();
        return report;
    }();
    return *reference;
}

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_report: %s\n", what);
        std::abort();
    }
}

void CheckStreamingAgrees(const std::wstring& report1Path, const std::wstring& report2Path)
{
    const ComparisonOutcome documents = ThroughDocuments(report1Path, report2Path);
    Check(ThroughTables(report1Path, report2Path) == documents, "the tables and the documents disagree");
    bool untouched = true;
    const std::optional<ComparisonOutcome> streamed = ThroughStreaming(report1Path, report2Path, untouched);
    if (!streamed) {
        Check(untouched, "a declined streaming comparison changed the message or the ids");
        return;
    }
    Check(*streamed == documents, "the streaming comparison and the documents' disagree");
}

void Exercise()
{
    const std::wstring input = Wide(Scratch().input);
    QtXmlReport report;
    bool restored = false;
    std::string failure;
    try {
        restored = report.Restore(input);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    Check(restored == report.IsDefined(), "IsDefined disagrees with the restore");

    // Whatever the restore left behind must be safe to use.
    const std::wstring text = report.ToText();
    const bool saved = report.SaveTo(Wide(Scratch().saved));
    std::wstring message;
    std::string ids;
    report.Compare(report, message, ids);
    report.Compare(Reference(), message, ids);
    Reference().Compare(report, message, ids);

    const std::wstring reference = Wide(KOVA_FUZZ_REFERENCE_REPORT);
    CheckStreamingAgrees(input, reference);
    CheckStreamingAgrees(reference, input);
    CheckStreamingAgrees(input, input);
    if (Scratch().twoParts) {
        CheckStreamingAgrees(Wide(Scratch().firstPart), Wide(Scratch().secondPart));
        CheckStreamingAgrees(Wide(Scratch().secondPart), Wide(Scratch().firstPart));
    }

    // A parse that got past the depth guard, whether it succeeded or failed, never nested
    // deeper than the limit, so the unguarded parser can be run on the same file safely.
    const bool refusedAsTooDeep = failure.rfind("could not restore report:", 0) == 0;
    if (refusedAsTooDeep || failure == "could not restore report")
        return;
    QFile file(QString::fromStdWString(input));
    Check(file.open(QIODevice::ReadOnly), "input cannot be opened");
    QDomDocument plain;
    QString plainMessage;
    int line = 0;
    int column = 0;
    const bool parsed = plain.setContent(&file, &plainMessage, &line, &column);
    Check(parsed == restored, "the guarded parse and the DOM's own disagree");
    if (parsed) {
        Check(plain.toString(1).toStdWString() == text, "the guarded parse built another document");
        QFile savedFile(QString::fromStdString(Scratch().saved));
        Check(saved && savedFile.open(QIODevice::ReadOnly) && savedFile.readAll() == SavedByQt(plain),
              "the saved file differs from what Qt's writer saves");
    } else {
        const std::string expected = plainMessage.toStdString() + " at line " + std::to_string(line) + ", column " +
                                     std::to_string(column);
        Check(failure == expected, "the parse error differs from the DOM's own");
    }
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    QFile file(QString::fromStdString(path));
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file cannot be written");
    Check(file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) == static_cast<qint64>(size),
          "scratch file write");
}

void* ExerciseOnThread(void*)
{
    Exercise();
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reference();
    WriteFile(Scratch().input, data, size);

    const auto* separator = static_cast<const std::uint8_t*>(std::memchr(data, '\f', size));
    Scratch().twoParts = separator != nullptr;
    if (separator != nullptr) {
        const std::size_t firstSize = static_cast<std::size_t>(separator - data);
        WriteFile(Scratch().firstPart, data, firstSize);
        WriteFile(Scratch().secondPart, separator + 1, size - firstSize - 1);
    }

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1024 * 1024);
    pthread_t thread;
    Check(pthread_create(&thread, &attributes, &ExerciseOnThread, nullptr) == 0, "pthread_create");
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    return 0;
}
