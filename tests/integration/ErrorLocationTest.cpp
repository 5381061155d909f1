// Where a script sees a failure of the host's functions come from: the line of its own call, not
// the runner's code the call passed through.

#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

namespace {

TEST(ErrorLocation, AFailedCallNamesTheScriptsOwnLine)
{
    ScratchDir scratch;
    // One literal that ends in a newline is one script line. A line added near the top shifts the
    // expected 2, 4, 5 and 6.
    scratch.Write("where.js",
                  "function where(call) { try { call(); } catch (e) { print(e.fileName + ':' + e.lineNumber); } }\n"
                  "where(function () { Debug.CheckRendererReport(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });\n"
                  "test('inside a test', function () {\n"
                  "    where(function () { Viewer.SetCamera('x'); });\n"
                  "    where(function () { snapshot.value(); });\n"
                  "    where(function () { throw new Error('its own'); });\n"
                  "});\n");
    const KovaRun run = RunKova({"where.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // where() catches each error, so the test still passes and the exit code stays 0.
    EXPECT_EQ(WithoutDurations(run.out), "file:where.js:2\nfile:where.js:4\nfile:where.js:5\nfile:where.js:6\n"
                                         "ok - where.js \u203a inside a test (ms)\n1 passed, 0 failed\n");
}

// e.stack lists the frames of the script alone: no frame of the runner's own code stands
// between the script and a command, nor between test() and the test's function, nor below a
// promise's reaction that a test waits for.
TEST(ErrorLocation, AnErrorsStackListsTheScriptsFramesAlone)
{
    ScratchDir scratch;
    scratch.Write("stack.js",
                  "function show(label, call) {\n"
                  "    try { call(); } catch (e) { print(label + ' ' + e.fileName + ':' + e.lineNumber + ' ' + e.stack.split('\\n').join(' | ')); }\n"
                  "}\n"
                  "show('command', function () { Debug.CheckRendererReport(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });\n"
                  "show('arity', function () { Debug.CheckRendererReport(1); });\n"
                  "test('outer', function () {\n"
                  "    show('viewer', function () { Viewer.SetCamera('x'); });\n"
                  "    test('inner', function () {\n"
                  "        show('snapshot', function () { snapshot.value(); });\n"
                  "    });\n"
                  "    show('unnamed', function () { test({toString: function () { throw 1; }}, function () {}); });\n"
                  "});\n"
                  "test('waits', function () {\n"
                  "    return Promise.resolve().then(function later() { show('reaction', function () { null.x; }); });\n"
                  "});\n"
                  "show('name', function () { test('waits', function () {}); });\n"
                  "try { test('waits', function () {}); } catch (e) { print(e.message); }\n");
    const KovaRun run = RunKova({"stack.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const QString out = QString::fromStdString(WithoutDurations(run.out));
    EXPECT_FALSE(out.contains(QStringLiteral("kova-script"))) << run.out;
    const QStringList lines = out.split('\n');
    const QStringList expected = {
        "command file:stack.js:4 @file:stack.js:4 | show@file:stack.js:2 | %entry@file:stack.js:4",
        "arity file:stack.js:5 @file:stack.js:5 | show@file:stack.js:2 | %entry@file:stack.js:5",
        "viewer file:stack.js:7 @file:stack.js:7 | show@file:stack.js:2 | @file:stack.js:7 | %entry@file:stack.js:6",
        "snapshot file:stack.js:9 @file:stack.js:9 | show@file:stack.js:2 | @file:stack.js:9 | "
        "@file:stack.js:8 | %entry@file:stack.js:6",
    };
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << run.out;
    // These stacks are not spelled out in full. Each label must have exactly one line, and each of
    // its frames must lie in stack.js. The assertion comes before front(), which must not be
    // called on an empty list.
    for (const char* label : {"unnamed ", "reaction ", "name "}) {
        const QStringList found = lines.filter(QRegularExpression(QStringLiteral("^") + label));
        ASSERT_EQ(found.size(), 1) << label << "\n" << run.out;
        // Drops the label and the location, the first two fields, and keeps the rest as the stack.
        const QStringList frames = found.front().section(' ', 2).split(QStringLiteral(" | "));
        for (const QString& frame : frames)
            EXPECT_TRUE(frame.contains(QStringLiteral("@file:stack.js:"))) << found.front().toStdString();
    }
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^reaction "))).front().contains(
        QStringLiteral("later@file:stack.js:14")))
        << run.out;
    EXPECT_TRUE(out.contains(QStringLiteral("the test name 'waits' is used twice in this script: lines 13 and 17")))
        << run.out;
}

} // namespace
