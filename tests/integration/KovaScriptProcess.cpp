/*
 * Starts kova-script as a child, feeds it input, waits for it to end and returns its exit status
 * and both output streams as text. The ScratchDir methods make the files that such a run reads,
 * and the functions at the end cut its captured text into forms that tests can compare. A run that
 * does not start or finish in time is recorded as a test failure, and the caller still gets a
 * KovaRun.
 */
#include "KovaScriptProcess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>
#include <regex>

namespace {

// The sanitizer build runs every frame several times slower.
constexpr int TimeoutMilliseconds = 240000;

} // namespace

KovaRun RunKova(const QStringList& arguments, const QByteArray& input, const QString& workingDirectory,
                const QStringList& environment)
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.remove(QStringLiteral("KOVA_SCRIPT_OPTIONS"));
    // Only the first '=' separates name from value: "A=b=c" sets A to "b=c".
    for (const QString& entry : environment)
        variables.insert(entry.section('=', 0, 0), entry.section('=', 1));
    process.setProcessEnvironment(variables);
    // Declared outside the branch so that the folder lasts until the function returns, after the
    // child has ended.
    std::optional<KovaTest::ScratchFolder> ownFolder;
    if (workingDirectory.isEmpty()) {
        ownFolder.emplace("kova-run");
        process.setWorkingDirectory(QFile::decodeName(ownFolder->Root().c_str()));
    } else {
        process.setWorkingDirectory(workingDirectory);
    }
    process.setProgram(QStringLiteral(KOVA_SCRIPT_EXECUTABLE));
    process.setArguments(arguments);
    process.start();
    KovaRun run;
    if (!process.waitForStarted()) {
        ADD_FAILURE() << "kova-script did not start: " << process.errorString().toStdString();
        return run;
    }
    if (!input.isEmpty())
        process.write(input);
    // The child sees end of file on standard input, even when there was no input to write.
    process.closeWriteChannel();
    if (!process.waitForFinished(TimeoutMilliseconds)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "kova-script did not finish in time";
    }
    // A run ended by a signal gives -1, the same as one that never started.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

QString ScratchDir::Path(const QString& name) const
{
    return QFile::decodeName(m_dir.Path(QFile::encodeName(name).toStdString()).c_str());
}

QString ScratchDir::Write(const QString& name, const QByteArray& content) const
{
    // Opening for writing empties an earlier file of that name. The file closes on return, so a
    // run started next sees the whole content.
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(content);
    return Path(name);
}

std::string ScratchDir::Read(const QString& name) const
{
    QFile file(Path(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::string();
    return file.readAll().toStdString();
}

QString Fixture(const QString& name)
{
    return QStringLiteral(KOVA_INTEGRATION_FIXTURES "/") + name;
}

QStringList Lines(const std::string& text)
{
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped. Empty text gives an empty
    // list.
    QStringList lines = QString::fromStdString(text).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::string WithoutDurations(const std::string& out)
{
    static const std::regex duration(R"(\(\d+ ms(\)|, ))");
    return std::regex_replace(out, duration, "(ms$1");
}

OutputByScript SplitByScript(const std::string& out, const std::function<QString(const QString& line)>& scriptOf)
{
    static const QRegularExpression closing(R"(^(flaky: \d+|updated \d+ snapshots|\d+ passed, \d+ failed)$)");
    OutputByScript split;
    const QStringList lines = Lines(out);
    std::string script;
    int index = 0;
    for (; index < lines.size() && !closing.match(lines[index]).hasMatch(); ++index) {
        // An indented line leaves script unchanged and so joins the text of the line before it.
        if (!lines[index].startsWith(QStringLiteral("    ")))
            script = scriptOf(lines[index]).toStdString();
        split.scripts[script] += lines[index].toStdString() + "\n";
    }
    for (; index < lines.size(); ++index)
        split.closing += lines[index].toStdString() + "\n";
    return split;
}
