// What a script sees of kova-script itself: print, test, the closing line, uncaught errors with
// their line, a fresh engine and viewer for every script, -e, -i and the exit statuses.

#include "KovaScriptProcess.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row is one run of kova-script over all its scripts, so out and err cover the whole run and
// end in one shared closing line.
struct ScriptCase {
    const char* name;
    std::vector<QByteArray> scripts;     // written as s1.js, s2.js, ... and run in that order
    std::string out;                     // {s1} stands for the first script's path
    std::string err;                     // a regular expression; {s1} as in out
    int exitCode;
};

// Writes the scripts of a row, puts their real paths in place of {s1}, {s2} and so on in the
// expected texts, then runs them together and compares.
void RunCase(const ScriptCase& row)
{
    SCOPED_TRACE(row.name);
    // A directory for each row keeps the script files of one row out of the next.
    ScratchDir scratch;
    QStringList arguments;
    QString err = QString::fromStdString(row.err);
    QString out = QString::fromStdString(row.out);
    for (std::size_t index = 0; index < row.scripts.size(); ++index) {
        // Numbers start at 1 while the index starts at 0: scripts[0] becomes s1.js and fills {s1}.
        const QString name = QStringLiteral("s%1").arg(index + 1);
        const QString path = scratch.Write(name + ".js", row.scripts[index]);
        arguments << path;
        // Here the path lands in a regular expression, so it is escaped; otherwise the dot in
        // "s1.js" would match any character. The expected output is compared as plain text and
        // takes the path as it is.
        err.replace("{" + name + "}", QRegularExpression::escape(path));
        out.replace("{" + name + "}", path);
    }
    const KovaRun run = RunKova(arguments);
    EXPECT_EQ(WithoutDurations(run.out), out.toStdString());
    // Anchoring makes an empty err mean that nothing may be reported, which is what rows with
    // failures only inside test() rely on.
    EXPECT_TRUE(QRegularExpression("^" + err + "$").match(QString::fromStdString(run.err)).hasMatch())
        << "standard error: " << run.err;
    EXPECT_EQ(run.exitCode, row.exitCode);
}

TEST(Scripts, OutputCountingAndUncaughtErrors)
{
    // A script with test() calls counts those, one without counts as a single pass, and an
    // uncaught error adds a failure. So two passing tests, a script with only a print and a
    // failing test give "3 passed, 1 failed". Excerpts show the failing line with one neighbour on
    // either side where there is one. For the failing command, the line named is 2, where the
    // command is called, not 5, where set('yes') starts it. Of a message with several lines, the
    // FAILED line repeats only the first.
    const ScriptCase cases[] = {
        {"print converts like String and joins with blanks",
         {"print('a', 1, 2.5, true, null, undefined, [1, [2, 3]], {});\nprint();\nprint('x\\ty');\n"},
         "a 1 2.5 true null undefined 1,2,3 [object Object]\n\nx\ty\n1 passed, 0 failed\n", "", 0},
        {"test reports each case and the script goes on",
         {"test('one', function () {});\n"
          "test('two', function () { throw new Error('bad thing'); });\n"
          "test('three', function () { throw 'just text'; });\n"
          "test('four', function () { undefinedFunction(); });\n"
          "print('after');\n"},
         "ok - {s1} \u203a one (ms)\n"
         "not ok - {s1}:2 \u203a two: bad thing\n"
         "      1 | test('one', function () {});\n"
         "    > 2 | test('two', function () { throw new Error('bad thing'); });\n"
         "      3 | test('three', function () { throw 'just text'; });\n"
         "not ok - {s1} \u203a three: just text\n"
         "not ok - {s1}:4 \u203a four: ReferenceError: undefinedFunction is not defined\n"
         "      3 | test('three', function () { throw 'just text'; });\n"
         "    > 4 | test('four', function () { undefinedFunction(); });\n"
         "      5 | print('after');\n"
         "after\n1 passed, 3 failed\n"
         "FAILED {s1}:2 \u203a two: bad thing\n"
         "FAILED {s1} \u203a three: just text\n"
         "FAILED {s1}:4 \u203a four: ReferenceError: undefinedFunction is not defined\n",
         "", 1},
        {"a failure text's own final line feed is not doubled",
         {"test('lines', function () { throw new Error('first\\nsecond\\n'); });\n"},
         "not ok - {s1}:1 \u203a lines: first\n"
         "    second\n"
         "    > 1 | test('lines', function () { throw new Error('first\\nsecond\\n'); });\n"
         "0 passed, 1 failed\n"
         "FAILED {s1}:1 \u203a lines: first\n",
         "", 1},
        {"uncaught error ends the script and names its line",
         {"test('before', function () {});\nprint('ran');\nthrow new Error('stop here');\nprint('never');\n"},
         "ok - {s1} \u203a before (ms)\nran\nnot ok - {s1}: stop here ({s1}:3)\n"
         "      2 | print('ran');\n"
         "    > 3 | throw new Error('stop here');\n"
         "      4 | print('never');\n"
         "1 passed, 1 failed\n"
         "FAILED {s1}: stop here ({s1}:3)\n",
         "{s1}:3: stop here\n", 1},
        {"syntax error is reported with its line",
         {"var fine = 1;\n\nvar broken = ;\n"},
         "not ok - {s1}: SyntaxError: Expected token `numeric literal' ({s1}:3)\n"
         "      2 |\n"
         "    > 3 | var broken = ;\n"
         "0 passed, 1 failed\n"
         "FAILED {s1}: SyntaxError: Expected token `numeric literal' ({s1}:3)\n",
         "{s1}:3: SyntaxError: [^\n]+\n", 1},
        {"a script cut short is reported within its own lines, and nothing of it runs",
         {"print('ran');\nfunction f() {\n  print(2);\n"},
         "not ok - {s1}: SyntaxError: Expected token `;' ({s1}:4)\n0 passed, 1 failed\n"
         "FAILED {s1}: SyntaxError: Expected token `;' ({s1}:4)\n",
         "{s1}:[1-4]: SyntaxError: [^\n]+\n", 1},
        {"a failing command call is traced to the script line, not the binding",
         {"function set(value) {\n  Debug.SetRenderTimeReport(value);\n}\n\nset('yes');\n"},
         "not ok - {s1}: Debug.SetRenderTimeReport: argument 'on' expects a bool, got a string ({s1}:2)\n"
         "      1 | function set(value) {\n"
         "    > 2 |   Debug.SetRenderTimeReport(value);\n"
         "      3 | }\n"
         "0 passed, 1 failed\n"
         "FAILED {s1}: Debug.SetRenderTimeReport: argument 'on' expects a bool, got a string ({s1}:2)\n",
         "{s1}:2: Debug\\.SetRenderTimeReport: argument 'on' expects a bool, got a string\n", 1},
        {"every script counts and the closing line adds them up",
         {"test('a', function () {}); test('b', function () {});\n", "print('no tests');\n",
          "test('c', function () { throw new Error('no'); });\n"},
         "ok - {s1} \u203a a (ms)\nok - {s1} \u203a b (ms)\nno tests\n"
         "not ok - {s3}:1 \u203a c: no\n"
         "    > 1 | test('c', function () { throw new Error('no'); });\n"
         "3 passed, 1 failed\n"
         "FAILED {s3}:1 \u203a c: no\n",
         "", 1},
        {"a failing script does not stop the next one",
         {"nope();\n", "print('second runs');\n"},
         "not ok - {s1}: ReferenceError: nope is not defined ({s1}:1)\n"
         "    > 1 | nope();\n"
         "second runs\n1 passed, 1 failed\n"
         "FAILED {s1}: ReferenceError: nope is not defined ({s1}:1)\n",
         "{s1}:1: ReferenceError: nope is not defined\n", 1},
    };
    for (const ScriptCase& row : cases)
        RunCase(row);
}

// Each script gets a fresh engine and a fresh session on the scene: globals, camera settings
// and a closed viewer do not carry over.
TEST(Scripts, ScriptsDoNotShareState)
{
    ScratchDir scratch;
    // Prints both settings before flipping them, then removes a body, leaves a global behind and
    // closes the viewer, so that each kind of state could show up in the second script.
    const QString first = scratch.Write("first.js",
                                        "print(Viewer.GetCameraFlag(), Viewer.GetViewObjectsEnabled());\n"
                                        "Viewer.SetCameraFlag(!Viewer.GetCameraFlag());\n"
                                        "Viewer.SetViewObjectsEnabled(!Viewer.GetViewObjectsEnabled());\n"
                                        "Viewer.RemoveBody(1);\n"
                                        "var leaked = 1;\n"
                                        "Viewer.Close();\n");
    const QString second = scratch.Write("second.js",
                                         "print(Viewer.GetCameraFlag(), Viewer.GetViewObjectsEnabled());\n"
                                         "print(typeof leaked, Viewer.BodyIds());\n");
    // Both scripts go to the same run; two separate runs could not show state carried from one
    // script to the next.
    const KovaRun run = RunKova({"--scene", Fixture("cube_and_tetrahedron.obj"), first, second});
    const QStringList lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4) << run.out;
    // The defaults themselves do not matter here. Both flags were inverted after the first line
    // was printed, so state carried over would make the second line differ.
    EXPECT_EQ(lines[0], lines[1]);
    // typeof gives "undefined" for a global that does not exist, where reading it directly would
    // throw; body 1 is back although the first script removed it.
    EXPECT_EQ(lines[2], "undefined 1,2");
    EXPECT_EQ(lines[3], "2 passed, 0 failed");
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(Scripts, CodeAndFilesRunInCommandLineOrder)
{
    ScratchDir scratch;
    const QString file = scratch.Write("two.js", "print(2);\n");
    // The file stands between two pieces of code to show that neither kind is collected and run
    // ahead of the other.
    const KovaRun run = RunKova({"-e", "print(1)", file, "-e", "print(3); nope()"});
    // With several -e, each is named by its place among the -e arguments only: the failing code is
    // third on the command line but is called -e#2. Its print(3) still shows, because the error
    // comes at run time after it.
    EXPECT_EQ(run.out, "1\n2\n3\n"
                       "not ok - -e#2: ReferenceError: nope is not defined (-e#2:1)\n"
                       "    > 1 | print(3); nope()\n"
                       "2 passed, 1 failed\n"
                       "FAILED -e#2: ReferenceError: nope is not defined (-e#2:1)\n");
    EXPECT_EQ(run.err, "-e#2:1: ReferenceError: nope is not defined\n");
    EXPECT_EQ(run.exitCode, 1);

    const KovaRun single = RunKova({"-e", "throw new Error('from code')"});
    // A lone -e keeps its plain name, without a number.
    EXPECT_EQ(single.err, "-e:1: from code\n");
}

TEST(Scripts, InteractiveReadsRunsAndPrintsLineByLine)
{
    // Nine lines with x = 6: x * 7 shows 42 and twice(x) shows 12, while the declarations and the
    // command call show nothing. Values appear in a JSON-like form, "text" in quotes and [1,2] in
    // brackets, unlike print, which would give text and 1,2. The test on the last line runs
    // although nope() failed before it.
    const KovaRun run = RunKova({"-i"}, "var x = 6\n"
                                        "x * 7\n"
                                        "'text'\n"
                                        "[1, 2]\n"
                                        "function twice(v) { return 2 * v }\n"
                                        "twice(x)\n"
                                        "Debug.SetRenderTimeReport(false)\n"
                                        "nope()\n"
                                        "test('in the prompt', function () {})\n");
    // The session's failure is listed after the passed test, although nope() came first, because
    // it is written only when input ends.
    EXPECT_EQ(WithoutDurations(run.out), "42\n\"text\"\n[1,2]\n12\nok - in the prompt (ms)\n"
                                         "not ok - <stdin>: ReferenceError: nope is not defined\n1 passed, 1 failed\n"
                                         "FAILED <stdin>: ReferenceError: nope is not defined\n");
    // A passed test's time is whole milliseconds.
    EXPECT_TRUE(QRegularExpression("\nok - in the prompt \\([0-9]+ ms\\)\n")
                    .match(QString::fromStdString(run.out))
                    .hasMatch())
        << run.out;
    // Lines are counted over the whole session, not within a statement: nope() is the eighth line
    // typed. Standard output names <stdin> without the line.
    EXPECT_EQ(run.err, "<stdin>:8: ReferenceError: nope is not defined\n");
    EXPECT_EQ(run.exitCode, 1);

    // A session without errors and without test() counts as one pass, like a script file. The
    // globals are there even though no scene is given.
    const KovaRun clean = RunKova({"-i"}, "print(typeof Debug, typeof Viewer, typeof test)\n");
    EXPECT_EQ(clean.out, "object object function\n1 passed, 0 failed\n");
    EXPECT_EQ(clean.exitCode, 0);
}

} // namespace
