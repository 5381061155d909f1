// --reporter NAME[=FILE] through the real binary: a file reporter writes its file whole and leaves
// the list on standard output, both paths (workers, in process) show the same text, and every
// refusal (two reporters on standard output, an unknown name, a file that cannot be written)
// comes before any script runs.

#include "KovaScriptProcess.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

const QString Suite = QStringLiteral(
    "test('draws', function () {});\n"
    "test('counts', function () { throw new Error('Expected 4 new Bodies, got 3\\nExpected 0 new Faces, got 6'); });\n");

// Three results come from two scripts: a pass and a failure in a.js, and b.js itself, which fails
// outside any test.
TEST(ReporterOption, TapFileIsWrittenWholeAndTheListStaysOnStandardOutput)
{
    ScratchDir scratch;
    scratch.Write("a.js", Suite.toUtf8());
    scratch.Write("b.js", "print('hi');\nnope();\n");
    // The run works in the scratch folder, so the relative script names and results.tap resolve
    // there and the expected texts hold no folder.
    const KovaRun run = RunKova({"--reporter", "tap=results.tap", "-j", "2", "a.js", "b.js"}, {}, scratch.Path(""));
    EXPECT_EQ(run.exitCode, 1);
    // The list shows each script's lines as it ends, so with two workers either may come first.
    const OutputByScript list = SplitByScript(WithoutDurations(run.out), [](const QString& line) {
        // The printed line carries no script name, so it is matched by its text.
        return line == "hi" || line.contains("b.js") ? QStringLiteral("b.js") : QStringLiteral("a.js");
    });
    EXPECT_EQ(list.scripts,
              (std::map<std::string, std::string>{
                  {"a.js", "ok - a.js \u203a draws (ms)\n"
                           "not ok - a.js:2 \u203a counts: Expected 4 new Bodies, got 3\n"
                           "    Expected 0 new Faces, got 6\n"
                           "      1 | test('draws', function () {});\n"
                           "    > 2 | test('counts', function () { throw new Error('Expected 4 new Bodies, got "
                           "3\\nExpected 0 new Faces, got 6'); });\n"},
                  {"b.js", "hi\n"
                           "not ok - b.js: ReferenceError: nope is not defined (b.js:2)\n"
                           "      1 | print('hi');\n"
                           "    > 2 | nope();\n"}}))
        << run.out;
    // The closing lines come after both scripts, so their order is fixed: a.js first, as given.
    EXPECT_EQ(list.closing, "1 passed, 2 failed\n"
                            "FAILED a.js:2 \u203a counts: Expected 4 new Bodies, got 3\n"
                            "FAILED b.js: ReferenceError: nope is not defined (b.js:2)\n");
    // Only the error thrown outside a test reaches standard error; the failure inside a test does
    // not.
    EXPECT_EQ(run.err, "b.js:2: ReferenceError: nope is not defined\n");
    // The numbering follows the order of the arguments whichever worker ends first, and the
    // printed "hi" has no place in this file.
    EXPECT_EQ(scratch.Read("results.tap"),
              "TAP version 13\n"
              "ok 1 - a.js \u203a draws\n"
              "not ok 2 - a.js \u203a counts\n"
              "  ---\n  message: \"Expected 4 new Bodies, got 3\\nExpected 0 new Faces, got 6\"\n"
              "  type: \"failure\"\n  ...\n"
              "not ok 3 - b.js\n"
              "  ---\n  message: \"ReferenceError: nope is not defined (b.js:2)\"\n  type: \"failure\"\n  ...\n"
              "1..3\n");
}

// b.js declares no test and counts as one pass, hence ".F." and 2 passed.
TEST(ReporterOption, EachPathShowsTheSameText)
{
    ScratchDir scratch;
    scratch.Write("a.js", Suite.toUtf8());
    scratch.Write("b.js", "print('not shown');\n");
    const struct {
        const char* reporter;
        std::string out;
    } rows[] = {
        {"dot", ".F.\nnot ok - a.js:2 \u203a counts: Expected 4 new Bodies, got 3\n"
                "    Expected 0 new Faces, got 6\n"
                "      1 | test('draws', function () {});\n"
                "    > 2 | test('counts', function () { throw new Error('Expected 4 new Bodies, got "
                "3\\nExpected 0 new Faces, got 6'); });\n"
                "2 passed, 1 failed\n"},
        {"github", "::error file=a.js,line=2,title=a.js \u203a counts::Expected 4 new Bodies, got 3%0AExpected 0 new Faces, "
                   "got 6\n2 passed, 1 failed\n"},
    };
    for (const auto& row : rows) {
        // Two reporters by two paths make four runs; with two workers the results must still come
        // out in argument order, or the exact comparison fails.
        for (const QStringList& path : {QStringList{"-j", "2"}, QStringList{"--in-process"}}) {
            SCOPED_TRACE(row.reporter + (" " + path.join(' ')).toStdString());
            const KovaRun run = RunKova(path + QStringList{"--reporter", row.reporter, "a.js", "b.js"}, {}, scratch.Path(""));
            EXPECT_EQ(run.exitCode, 1);
            // Equality also proves that neither reporter lets the script's print through.
            EXPECT_EQ(run.out, row.out);
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(ReporterOption, RefusalsComeBeforeAnyScriptRuns)
{
    ScratchDir scratch;
    const QString script = scratch.Write("a.js", "print('ran');\n");
    const QString unwritable = scratch.Path("no-such-folder/out.tap");
    // Mistakes in the option's form point to --help; a file that cannot be opened gives the
    // system's reason instead.
    const struct {
        const char* name;
        QStringList arguments;
        QString err;
    } rows[] = {
        {"two reporters on standard output", {"--reporter", "dot", "--reporter=tap"},
         "kova-script: --reporter: dot and tap both write to standard output; give one of them =FILE "
         "(see kova-script --help)\n"},
        {"an unknown name", {"--reporter", "xml=out.xml"},
         "kova-script: --reporter: unknown reporter 'xml'; the choices are list, dot, tap, github, json "
         "(see kova-script --help)\n"},
        {"no file after '='", {"--reporter", "json="},
         "kova-script: --reporter: json= needs a file after '=' (see kova-script --help)\n"},
        {"a file that cannot be written", {"--reporter", "tap=" + unwritable},
         "kova-script: cannot write TAP file '" + unwritable + "': No such file or directory\n"},
        {"a file that cannot be written, in process", {"--in-process", "--reporter", "json=" + unwritable},
         "kova-script: cannot write JSON file '" + unwritable + "': No such file or directory\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const KovaRun run = RunKova(row.arguments + QStringList{script}, {}, scratch.Path(""));
        // Exit 2 marks a refused run, as against 1 for failed tests.
        EXPECT_EQ(run.exitCode, 2);
        // The script would print "ran", so empty output shows it never started.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, row.err.toStdString());
        // The rows share one folder, so a results folder left by any refused run would show here.
        EXPECT_FALSE(QFile::exists(scratch.Path("kova-results")));
    }
}

TEST(ReporterOption, JsonOnStandardOutputIsOneDocumentWithTheScriptsOutput)
{
    ScratchDir scratch;
    scratch.Write("b.js", "print('hi');\n");
    // Two reporters are accepted here because dot has a file, leaving standard output to json
    // alone.
    const KovaRun run = RunKova({"--reporter", "json", "--reporter", "dot=dots.txt", "b.js"}, {}, scratch.Path(""));
    EXPECT_EQ(run.exitCode, 0);
    // Had the script's "hi" been passed straight through, the first character would not be the
    // brace.
    ASSERT_EQ(run.out.front(), '{') << run.out;
    // The print's line end appears as a JSON escape, a backslash and an n, within the string.
    EXPECT_NE(run.out.find("\"output\": \"hi\\n\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"status\": \"passed\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    // One dot for the script without tests, then the summary, which follows dot into its file.
    EXPECT_EQ(scratch.Read("dots.txt"), ".\n1 passed, 0 failed\n");
}

} // namespace
