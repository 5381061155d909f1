// What a script cannot do to kova-script itself (count a failure as a pass, break later calls
// by redefining built-ins, be loaded beside a module that hides a built-in), how a failure's
// bytes become text, and interactive input spread over several lines.

#include "KovaScriptProcess.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// One row runs one script through -e and is compared exactly on both streams and the exit status,
// so a change in wording, spacing or line numbers fails it.
struct GuardCase {
    const char* name;
    const char* script;
    std::string out;
    std::string err;
    int exitCode;
};

TEST(RunnerGuard, AScriptCannotReachTheRunnersInternals)
{
    const GuardCase cases[] = {
        {"the old completion marker is no global, and a throw after it still fails",
         "print(typeof __kovaScriptCompleted, typeof __kovaEvaluateLine, typeof __kovaShow);\n"
         "throw new Error('x');\n",
         "undefined undefined undefined\nnot ok - -e: x (-e:2)\n"
         "      1 | print(typeof __kovaScriptCompleted, typeof __kovaEvaluateLine, typeof __kovaShow);\n"
         "    > 2 | throw new Error('x');\n"
         "0 passed, 1 failed\nFAILED -e: x (-e:2)\n",
         "-e:2: x\n", 1},
        {"a thrown value that looks like a completion is a failure",
         "throw 'kova-script completed 00000000000000000000000000000000';\n",
         "not ok - -e: kova-script completed 00000000000000000000000000000000 (-e)\n0 passed, 1 failed\n"
         "FAILED -e: kova-script completed 00000000000000000000000000000000 (-e)\n",
         "-e: kova-script completed 00000000000000000000000000000000\n", 1},
        {"an error that looks like a parse error past the end does not run the script twice",
         "print('ran once');\nvar e = new SyntaxError('fake'); e.lineNumber = 1000; throw e;\n",
         "ran once\nnot ok - -e: SyntaxError: fake (-e:2)\n"
         "      1 | print('ran once');\n"
         "    > 2 | var e = new SyntaxError('fake'); e.lineNumber = 1000; throw e;\n"
         "0 passed, 1 failed\nFAILED -e: SyntaxError: fake (-e:2)\n",
         "-e:2: SyntaxError: fake\n", 1},
        {"a thrown primitive at the end is a failure, not the script's value",
         "print('ran');\nthrow 0;\n", "ran\nnot ok - -e: 0 (-e)\n0 passed, 1 failed\nFAILED -e: 0 (-e)\n", "-e: 0\n", 1},
        {"redefined built-ins leave commands, print and test working",
         "Array.prototype.slice = function () { return []; };\n"
         "Array.prototype.push = Array.prototype.forEach = Array.prototype.map = null;\n"
         "Function.prototype.call = Function.prototype.apply = null;\n"
         "String = JSON = TypeError = null; Array.isArray = null; Object.defineProperty = null;\n"
         "print('p', 1, [2, 3]);\n"
         "test('named and positional', function () {\n"
         "  Debug.SetRenderTimeReport(true);\n"
         "  Debug.SetRendererReportMode({on: true});\n"
         "  print(Viewer.BodyIds(), typeof Debug.testRenderPerformance());\n"
         "});\n"
         "test('not a function', 5);\n"
         "test('a failing command', function () { Debug.HighlightEntity('one', 0, 0); });\n",
         "p 1 2,3\n1,2 number\nok - named and positional (ms)\n"
         "not ok - not a function: TypeError: test(name, fn): fn is not a function\n"
         "      10 | });\n"
         "    > 11 | test('not a function', 5);\n"
         "      12 | test('a failing command', function () { Debug.HighlightEntity('one', 0, 0); });\n"
         "not ok - a failing command: Debug.HighlightEntity: argument 'bodyID' expects an int, got a string\n"
         "      11 | test('not a function', 5);\n"
         "    > 12 | test('a failing command', function () { Debug.HighlightEntity('one', 0, 0); });\n"
         "1 passed, 2 failed\n"
         "FAILED not a function: TypeError: test(name, fn): fn is not a function\n"
         "FAILED a failing command: Debug.HighlightEntity: argument 'bodyID' expects an int, got a string\n",
         "", 1},
    };
    for (const GuardCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The last row needs the scene: Viewer.BodyIds() must print the bodies 1 and 2 of this
        // fixture.
        const KovaRun run = RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), "-e", row.script});
        // A passed test prints its measured time, which differs from run to run; removing the
        // number leaves "(ms)" to compare.
        EXPECT_EQ(WithoutDurations(run.out), row.out);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.exitCode, row.exitCode);
    }

    // Interactive input has the same guard: a throw after a value is still a failure.
    const KovaRun interactive = RunKova({"-i"}, "1; throw 5\nString = null; 'still shown'\n");
    // The throw discards the value 1 of the same line, so no "1" is printed. The next line still
    // runs and shows its string in quotes although String is now null, and the failure of the
    // session comes just before the closing line.
    EXPECT_EQ(interactive.out, "\"still shown\"\nnot ok - <stdin>: 5\n0 passed, 1 failed\nFAILED <stdin>: 5\n");
    EXPECT_EQ(interactive.err, "<stdin>:1: 5\n");
    EXPECT_EQ(interactive.exitCode, 1);
}

TEST(RunnerGuard, AModuleMayNotHideAGlobalOfEveryScript)
{
    // The cause is the tail of the message: the first two modules clash with globals of the
    // engine, the last two with names that kova-script adds itself.
    const struct {
        const char* path;
        const char* cause;
    } cases[] = {
        {KOVA_OBJECT_NAMESPACE_MODULE, "registers the namespace 'Object', which is a global of the script engine"},
        {KOVA_JSON_NAMESPACE_MODULE, "registers the namespace 'JSON', which is a global of the script engine"},
        {KOVA_VIEWER_NAMESPACE_MODULE, "registers the namespace 'Viewer', which is kova-script's own"},
        {KOVA_SNAPSHOT_NAMESPACE_MODULE, "registers the namespace 'snapshot', which is kova-script's own"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        // Code given by -e and the interactive session must both refuse the module, so each module
        // is tried with both.
        for (const QStringList& arguments : {QStringList{"-e", "print(1)"}, QStringList{"-i"}}) {
            const KovaRun run = RunKova(QStringList{"--plugin", row.path} + arguments);
            // Status 2 tells a failed start from a failed script, which gives 1. Empty output
            // shows that print(1) never ran and that no closing line was written.
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, std::string("kova-script: cannot load plug-in '") + row.path + "': module TestModule " +
                                   row.cause + "\n");
        }
    }
}

// Texts from commands arrive as bytes. The scene-graph comparison's mismatch text keeps the low
// 8 bits of every character, so it is read one byte per character; every other text is UTF-8.
TEST(RunnerGuard, OnlyTheComparisonsMismatchTextIsReadAsLatin1)
{
    ScratchDir scratch;
    const auto report = [](const QByteArray& color) {
        return "<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <body ElementID=\"2\" Color=\"" + color + "\"/>\n</scene>\n";
    };
    // "Ã¼" narrows to the bytes C3 BC, which as UTF-8 would read as one "ü".
    const QString base = scratch.Write("base.xml", report("\xc3\x83\xc2\xbc"));
    // The two reports differ in Color alone, so the comparison has to fail on that attribute and
    // quote both values.
    const QString other = scratch.Write("other.xml", report("u"));
    // No file is written at this path, so opening it must fail with a message naming it. The
    // literal is split because a hex escape takes every hex digit that follows: unsplit, "de"
    // would become part of \xbc.
    const QString missing = scratch.Path("m\xc3\xbc" "de.obj");    // "müde.obj"
    // show() catches each error and prints one line, the message's length and then its text. The
    // misspelt-looking key 'grüße' is there to be quoted back as an unknown argument, which brings
    // non-ASCII text into a message other than the mismatch.
    const QString script = scratch.Write(
        "case.js", ("function show(call) { try { call(); } catch (e) { print(e.message.length, e.message); } }\n"
                    "show(function () { Debug.CompareSceneGraphReport('" + base + "', '" + other + "'); });\n"
                    "show(function () { Debug.CompareSceneGraphReport({basefile: '" + base +
                    "', 'gr\xc3\xbc\xc3\x9f" "e': 1}); });\n"
                    "show(function () { Viewer.Open('" + missing + "'); });\n")
                       .toUtf8());
    const KovaRun run = RunKova({script});
    const QStringList lines = Lines(run.out);
    // Three caught errors and the closing line make four; the checks below index into the list, so
    // a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 4) << run.out;
    // Lengths in UTF-16 units tell how the bytes were read: "Ã" and "¼" are one unit each.
    const QString mismatch = QString::fromUtf8("Nodes have different Color. Report 1 node has Color: \xc3\x83\xc2\xbc. "
                                               "Report 2 node has Color: u, the two reports don't match at Element "
                                               "IDs: 2,2 in Report 2 and Report 1 respectively.");
    // QString::size() and a script's length both count UTF-16 units. Had the bytes C3 BC been read
    // as UTF-8, the printed length would be one less and the text would show "ü".
    EXPECT_EQ(lines[0], QString::number(mismatch.size()) + " " + mismatch);
    // The same command's other texts, and the viewer's, are UTF-8: "grüße" is five units.
    EXPECT_TRUE(lines[1].contains(QString::fromUtf8("'gr\xc3\xbc\xc3\x9f" "e'"))) << run.out;
    // U+FFFD is what a decoder puts in place of bytes that are not valid UTF-8.
    EXPECT_FALSE(lines[1].contains(QChar(0xFFFD))) << run.out;
    EXPECT_TRUE(lines[2].contains(missing)) << run.out;
    // The script catches its errors itself and has no test(), so it counts as one pass.
    EXPECT_EQ(lines[3], "1 passed, 0 failed");
    EXPECT_EQ(run.err, "");
}

// An empty err marks a row that must succeed; otherwise failed holds the text expected twice, in
// the "not ok" line and in the FAILED line.
struct InteractiveCase {
    const char* name;
    const char* input;
    std::string out;     // before the closing line
    std::string err;     // a regular expression
    std::string failed;  // after the closing line: the failure of the input, if any
};

TEST(RunnerGuard, InteractiveInputRunsOnceItFormsAWholeStatement)
{
    const InteractiveCase cases[] = {
        {"an open block, bracket or argument list goes on",
         "function twice(v) {\n  return 2 * v;\n}\ntwice(\n  3)\n[1,\n 2]\n", "6\n[1,2]\n", "", ""},
        {"a statement or expression cut short goes on",
         "var x = 1 +\n  2\nx\nif (x > 2)\n  print('big')\nx.\ntoFixed(1)\n", "3\nbig\n\"3.0\"\n", "", ""},
        {"templates, block comments and continued strings go on",
         "`a\nb`\n/* a comment\n over lines */ 7\n'con\\\ntinued'\n", "\"a\\nb\"\n7\n\"continued\"\n", "", ""},
        {"an error inside a piece names its own line",
         "var y = 0;\nfunction f() {\n  y = 1;\n  nope();\n}\nf()\nprint(y)\n", "1\n",
         "<stdin>:4: ReferenceError: nope is not defined\n", "ReferenceError: nope is not defined"},
        {"input that can never complete is reported at its line and the session goes on",
         "print(1,\n 2 3)\n}\n'open string\nprint('after')\n", "after\n",
         "<stdin>:2: SyntaxError: [^\n]+\n<stdin>:3: SyntaxError: [^\n]+\n<stdin>:4: SyntaxError: [^\n]+\n",
         "SyntaxError: Expected token `;'"},
        {"brackets inside strings, comments, templates and regular expressions do not count",
         "'{[(' + \"}\" + `)${'('}` // (\n/[(]/.test('(')\n", "\"{[(})(\"\ntrue\n", "", ""},
        {"input that ends open is run and reported",
         "print('first')\nfunction g() {\n", "first\n", "<stdin>:2: SyntaxError: [^\n]+\n",
         "SyntaxError: Expected token `}'"},
    };
    for (const InteractiveCase& row : cases) {
        SCOPED_TRACE(row.name);
        const KovaRun run = RunKova({"-i"}, row.input);
        const bool failed = !row.err.empty();
        // However many pieces fail, the session counts as one failure: the row with three syntax
        // errors still closes with "0 passed, 1 failed".
        EXPECT_EQ(run.out, row.out + (failed ? "not ok - <stdin>: " + row.failed + "\n0 passed, 1 failed\nFAILED <stdin>: " +
                                                   row.failed + "\n"
                                             : "1 passed, 0 failed\n"));
        // The pattern is anchored, so extra messages fail the row too. [^\n]+ stays within one
        // line, which makes the number of messages part of the check while leaving the parser's
        // wording open.
        EXPECT_TRUE(QRegularExpression("^" + QString::fromStdString(row.err) + "$")
                        .match(QString::fromStdString(run.err))
                        .hasMatch())
            << "standard error: " << run.err;
        EXPECT_EQ(run.exitCode, failed ? 1 : 0);
    }
}

// Runs kova-script -i on a terminal of its own (so that it prompts), typing input and then the
// end-of-file character; returns everything the terminal showed.
std::string RunOnTerminal(const std::string& input)
{
    // Starting from zeros keeps the result independent of the terminal the tests are started from.
    termios settings{};
    settings.c_iflag = 0;
    settings.c_oflag = 0;                 // no translation of line feeds on output
    settings.c_cflag = CS8 | CREAD;
    settings.c_lflag = ICANON;            // lines, without echo, so the output is only the program's
    // The same byte is typed after the input below. It means end of file only at the start of a
    // line, so input has to end with a line feed; after a partial line it would merely hand that
    // part over.
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VMIN] = 1;
    // A speed left at zero is B0, which asks the terminal to hang up.
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    int terminal = -1;
    // The child gets the new terminal as its standard input, output and error, so the returned
    // text holds both output streams mixed; the parent keeps the other end in terminal.
    const pid_t child = forkpty(&terminal, nullptr, &settings, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed: " << errno;
        return {};
    }
    if (child == 0) {
        execl(KOVA_SCRIPT_EXECUTABLE, KOVA_SCRIPT_EXECUTABLE, "-i", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
        // the buffers copied from the test process, and the status check at the end then reports
        // 127.
        _exit(127);
    }
    const std::string typed = input + "\x04";
    EXPECT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string shown;
    char buffer[4096];
    // The time limit of 240000 ms applies to each wait, not to the whole run, so a child that
    // keeps printing is not cut off.
    while (true) {
        pollfd ready{terminal, POLLIN, 0};
        // The sanitizer build starts slowly; a hung child fails the test instead of hanging it.
        if (poll(&ready, 1, 240000) <= 0) {
            ADD_FAILURE() << "kova-script -i did not finish on the terminal; it showed: " << shown;
            // Without this, the waitpid below could block on a child that never ends. The kill
            // also makes the status check fail, since the child did not exit by itself.
            kill(child, SIGKILL);
            break;
        }
        const ssize_t count = read(terminal, buffer, sizeof buffer);
        if (count <= 0)
            break;                         // EIO once the child has closed its side
        shown.append(buffer, static_cast<std::size_t>(count));
    }
    close(terminal);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie, and yields the status
    // checked next.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return shown;
}

TEST(RunnerGuard, OnATerminalAContinuedStatementPromptsWithDots)
{
    // The first line gets "> ", the three lines that continue the function get "... ", and f()
    // gets "> " again before 42. The last "> " is answered by the end of file, after which a line
    // feed puts the closing line on a line of its own. The typed text is absent because echo is
    // off.
    EXPECT_EQ(RunOnTerminal("function f() {\n  return 6 *\n    7;\n}\nf()\n"),
              "> ... ... ... > 42\n> \n1 passed, 0 failed\n");
}

} // namespace
