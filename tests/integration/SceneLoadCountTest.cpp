// Each script loads its scene once: the load that checks the scene before the first script runs is
// the first script's own. Counted by the loader processes started (strace), for each way of
// running scripts.

#include "KovaScriptProcess.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

int LoaderStarts(const QString& trace)
{
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int starts = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.contains("execve(\"") && line.contains("kova-scene-loader\""))
            ++starts;
    return starts;
}

TEST(SceneLoadCount, EveryScriptLoadsTheSceneOnce)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    ScratchDir scratch;
    const QString first = scratch.Write("first.js", "test('draws', function () { Viewer.Display(); });\n");
    const QString second = scratch.Write("second.js", "Viewer.Display();\n");
    const QString third = scratch.Write("third.js", "Viewer.Display();\n");
    const QString fourth = scratch.Write("fourth.js", "test('draws', function () { Viewer.Display(); });\n");
    const struct {
        const char* name;
        QStringList arguments;
        int loads;
    } cases[] = {
        {"one script in a worker", {first}, 1},
        {"two scripts, one worker", {first, second}, 2},
        {"two scripts, two workers", {"-j", "2", first, second}, 2},
        // The workers that start together each open the scene for their first script.
        {"four scripts, three workers", {"-j", "3", first, second, third, fourth}, 4},
        {"two scripts in process", {"--in-process", first, second}, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString trace = scratch.Path("trace.txt");
        QFile::remove(trace);
        QProcess process;
        process.setWorkingDirectory(scratch.Path("."));
        // LeakSanitizer cannot stop the threads of a traced process; the leak check is the other
        // tests' job.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        process.setProcessEnvironment(environment);
        process.start(strace, QStringList{"-f", "-qq", "-e", "trace=execve", "-o", trace, KOVA_SCRIPT_EXECUTABLE,
                                          "--scene", Fixture("cube_and_tetrahedron.obj")} +
                                  row.arguments);
        ASSERT_TRUE(process.waitForFinished(120000));
        if (process.exitCode() != 0 && LoaderStarts(trace) <= 0)
            GTEST_SKIP() << "strace cannot trace here: " << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(LoaderStarts(trace), row.loads);
    }
}

} // namespace
