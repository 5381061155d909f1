// What a run leaves when it cannot run as asked: a usage error still replaces the JUnit file it
// names, the workers' limits are refused in process, and a file-size limit fails the write that
// meets it instead of ending kova-script.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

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

} // namespace
