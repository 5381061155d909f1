// What a run leaves when it cannot run as asked: a usage error still replaces the JUnit file it
// names, the workers' limits are refused in process, and a file-size limit fails the write that
// meets it instead of ending kova-script.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <thread>

namespace {

TEST(RunOutcome, AUsageErrorReplacesTheJUnitFileItNames)
{
    ScratchDir scratch;
    scratch.Write("pass.js", "test('a', function () {}); test('b', function () {});\n");
    const QString junit = scratch.Path("r.xml");
    ASSERT_EQ(RunKova({"--junit", junit, "pass.js"}, QByteArray(), scratch.Path(".")).exitCode, 0);
    ASSERT_EQ(ReadJUnitFile(junit).tests, 2);
    struct Row {
        QStringList arguments;
        const char* error;
    } rows[] = {
        {{"--junit", junit, "--shard", "0/3", "pass.js"}, "usage error: --shard expects K/N with 1 <= K <= N, got '0/3'"},
        {{"--junit=" + junit, "--no-such-option", "pass.js"}, "usage error: unknown option '--no-such-option'"},
        {{"--in-process", "--junit", junit, "--timeout", "2", "pass.js"},
         "usage error: --in-process runs without limits: drop --timeout"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        const KovaRun run = RunKova(row.arguments, QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 2);
        const JUnitFile report = ReadJUnitFile(junit);
        ASSERT_EQ(report.suites.size(), 1u);
        EXPECT_EQ(report.errors, 1);
        EXPECT_EQ(report.suites[0].cases.at(0).Message(), row.error);
    }
}

TEST(RunOutcome, InProcessRefusesTheWorkersLimits)
{
    for (const QStringList& limit : {QStringList{"--timeout", "2"}, QStringList{"-j4"}, QStringList{"--jobs", "2"},
                                     QStringList{"--memory-limit", "100"}, QStringList{"--retries", "1"}}) {
        SCOPED_TRACE(limit.join(' ').toStdString());
        const KovaRun run = RunKova(QStringList{"--in-process"} + limit + QStringList{"-e", "while (true) {}"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "kova-script: --in-process runs without limits: drop " + limit.first().toStdString() +
                               " (see kova-script --help)\n");
    }
}

// The JUnit file of 200 tests is larger than the limit: its write fails, named, and the run ends
// with its summary and exit 1 rather than SIGXFSZ's 153.
TEST(RunOutcome, AFileSizeLimitFailsTheWriteNotTheRun)
{
    ScratchDir scratch;
    scratch.Write("many.js", "for (var i = 0; i < 200; ++i) test('test number ' + i, function () {});\n");
    QProcess process;
    process.setWorkingDirectory(scratch.Path("."));
    process.start("prlimit", {"--fsize=4096", QStringLiteral(KOVA_SCRIPT_EXECUTABLE), "--junit", "r.xml", "many.js"});
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err;
    EXPECT_NE(out.find("200 passed, 0 failed\n"), std::string::npos) << out;
    EXPECT_NE(err.find("kova-script: cannot write JUnit file 'r.xml': "), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    // No temporary is left beside it.
    EXPECT_EQ(QDir(scratch.Path(".")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), "many.js");
}

// A script that prints without end costs its own test, at the time limit, and nothing else:
// what it may print is bounded, the rest counted and dropped with a note.
TEST(RunOutcome, WhatAScriptPrintsIsBounded)
{
    ScratchDir scratch;
    scratch.Write("flood.js", "test('floods', function () { var s = 'z'.repeat(65535); for (;;) print(s); });\n");
    scratch.Write("lots.js", "test('prints 20 MiB', function () { var s = 'y'.repeat(65535);\n"
                             "    for (var i = 0; i < 320; ++i) print(s); });\n"
                             "test('after', function () { print('still shown?'); });\n");
    scratch.Write("quiet.js", "test('quiet', function () {});\n");
    // With workers at once, a flooding script's output is held until it ends.
    {
        const KovaRun run = RunKova(QStringList{"-j", "3", "--timeout", "3", "--junit", "r.xml", "--reporter", "json=r.json",
                                                      "flood.js", "lots.js", "quiet.js"},
                                    QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::string limit = " bytes of output beyond the first 16777216 of this script\n";
        EXPECT_NE(run.out.find("not ok - flood.js \u203a floods: timed out after 3 s\n"), std::string::npos);
        EXPECT_NE(run.out.find("kova-script: dropped 4194304" + limit + "ok - lots.js \u203a prints 20 MiB"),
                  std::string::npos);
        // Past the limit, the script's later output goes too, and is counted.
        EXPECT_NE(run.out.find("kova-script: dropped 13 more bytes of output\nok - lots.js \u203a after"), std::string::npos);
        EXPECT_NE(run.out.find("ok - quiet.js \u203a quiet"), std::string::npos);
        EXPECT_NE(run.out.find("3 passed, 1 failed\n"), std::string::npos);
        // Two scripts' worth of output at most, whatever the first printed.
        EXPECT_LT(run.out.size(), 2 * 16777216u + 4096u);
        EXPECT_LT(QFileInfo(scratch.Path("r.json")).size(), 2 * 16777216 * 11 / 10);
        EXPECT_EQ(ReadJUnitFile(scratch.Path("r.xml")).tests, 4);
    }
}

// A reader of standard output that stops reading holds up neither the time limit nor the other
// scripts: the test that hangs ends at its limit, as its time in the JUnit file shows, not when
// the reader reads again.
TEST(RunOutcome, AStalledReaderOfTheOutputDoesNotStopTheTimeLimit)
{
    ScratchDir scratch;
    // More than a pipe holds, before the test hangs.
    scratch.Write("hangs.js", "test('hangs', function () { var s = 'x'.repeat(4095);\n"
                              "    for (var i = 0; i < 256; ++i) print(s); while (true) {} });\n");
    QProcess process;
    process.setWorkingDirectory(scratch.Path("."));
    process.start(QStringLiteral(KOVA_SCRIPT_EXECUTABLE), {"--timeout", "1", "--junit", "r.xml", "hangs.js"});
    ASSERT_TRUE(process.waitForStarted());
    // No event loop runs meanwhile, so nothing reads the pipe.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_NE(process.readAllStandardOutput().indexOf("not ok - hangs.js \u203a hangs: timed out after 1 s"), -1);
    const JUnitFile report = ReadJUnitFile(scratch.Path("r.xml"));
    ASSERT_EQ(report.suites.size(), 1u);
    EXPECT_LT(report.suites[0].cases.at(0).time, 4.0);
}

// What a script names its tests and throws is shown with its control characters escaped: none
// cuts a result line in two or reaches the terminal as a command; a message's own lines stay
// lines, indented.
TEST(RunOutcome, ControlCharactersOfAScriptAreShownEscaped)
{
    const KovaRun run = RunKova(
        {"-e", "test('two\\nlines \\x1b[31mred\\u0000', function () { throw new Error('a\\x1b[2Jb\\nsecond\\rline'); });"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "not ok - two\\nlines \\x1b[31mred\\x00: a\\x1b[2Jb\n"
                       "    second\\rline\n"
                       "    > 1 | test('two\\nlines \\x1b[31mred\\u0000', function () { throw new Error('a\\x1b[2Jb\\nsecond\\rline'); });\n"
                       "0 passed, 1 failed\n"
                       "FAILED two\\nlines \\x1b[31mred\\x00: a\\x1b[2Jb\n");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);

    // The HTML report escapes them too, and shows a lone surrogate as U+FFFD, as JUnit does.
    ScratchDir scratch;
    const KovaRun report = RunKova({"--html", "report", "--junit", "r.xml", "-e",
                                    "test('a\\u0001b\\ud800c', function () { throw new Error('x\\x1by'); });"},
                                   QByteArray(), scratch.Path("."));
    EXPECT_EQ(report.exitCode, 1);
    const std::string html = scratch.Read("report/index.html");
    EXPECT_NE(html.find("a\\x01b\xef\xbf\xbd" "c"), std::string::npos);
    EXPECT_NE(html.find("x\\x1by"), std::string::npos);
    EXPECT_EQ(html.find('\x1b'), std::string::npos);
    EXPECT_NE(scratch.Read("r.xml").find("name=\"a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\""), std::string::npos);
}

// File names are bytes: a script and a scene whose names are not UTF-8 are read and loaded by
// those bytes, in a worker and in process; a name that does not exist is shown escaped, on one
// line, with one prefix. (Through the shell: Qt's own process starter would re-encode them.)
TEST(RunOutcome, FileNamesThatAreNotUtf8AreOpenedAsGiven)
{
    ScratchDir scratch;
    const std::string folder = QFile::encodeName(scratch.Path(".")).toStdString();
    const auto write = [](const std::string& path, const char* text) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr) << path;
        std::fputs(text, out);
        std::fclose(out);
    };
    write(folder + "/part\xff\xfe.js", "test('loads', function () { Debug.testRenderPerformance(); });\n");
    write(folder + "/bent\xff.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const auto run = [&](const std::string& arguments, std::string& out) {
        FILE* pipe = popen(("cd '" + folder + "' && " + KOVA_SCRIPT_EXECUTABLE + " " + arguments + " 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return -1;
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, count);
        return WEXITSTATUS(pclose(pipe));
    };
    for (const char* way : {"", "--in-process"}) {
        SCOPED_TRACE(way);
        std::string out;
        EXPECT_EQ(run(std::string(way) + " --scene \"$(printf 'bent\\377.obj')\" \"$(printf 'part\\377\\376.js')\"", out), 0)
            << out;
        EXPECT_NE(out.find("ok - part\\xff\\xfe.js \u203a loads"), std::string::npos) << out;
    }
    std::string missing;
    EXPECT_EQ(run("--scene \"$(printf 'no\\377ne\\nhere.obj')\" -e 'print(1)'", missing), 2);
    EXPECT_EQ(missing, "kova-script: cannot load scene 'no\\xffne\\nhere.obj': No such file or directory\n");
}

} // namespace
