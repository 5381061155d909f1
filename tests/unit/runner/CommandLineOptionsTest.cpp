// The command line's sources beyond argv: the words of KOVA_SCRIPT_OPTIONS, and the root that
// results paths start from.

#include "Options.h"
#include "ScriptRoot.h"
#include "ShellWords.h"

#include <gtest/gtest.h>

namespace KovaScript {
namespace {

// Puts each word in square brackets before joining, so that word boundaries and empty words show
// in the comparison and in its failure text: the words "", "" and "a" become "[] [] [a]", while an
// empty list becomes an empty string.
std::string Joined(const QStringList& words)
{
    QStringList shown;
    for (const QString& word : words)
        shown << "[" + word + "]";
    return shown.join(' ').toStdString();
}

TEST(ShellWords, SplitsAsAShellDoesWithoutExpanding)
{
    struct Case {
        const char* name;
        QString text;
        QStringList words;
    };
    // The texts are C++ literals, so a backslash meant for the splitter is written twice. In the
    // row of five escapes the backslashes before the dollar sign, the backtick, the double quote
    // and the backslash are dropped, while the one before the a stays, since a is not among the
    // five. The fifth, the line feed, has the next row to itself.
    const Case cases[] = {
        {"empty", "", {}},
        {"blanks only", " \t\n ", {}},
        {"blanks of every kind between words", " -u\t--retries\n 2  ", {"-u", "--retries", "2"}},
        {"single quotes keep blanks and backslashes", "--grep 'a  b\\n'", {"--grep", "a  b\\n"}},
        {"single quotes keep double quotes", "'say \"hi\"'", {"say \"hi\""}},
        {"double quotes keep blanks and single quotes", "\"it's a b\"", {"it's a b"}},
        {"backslash in double quotes escapes only its five", "\"\\$ \\` \\\" \\\\ \\a\"", {"$ ` \" \\ \\a"}},
        {"backslash-line feed in double quotes joins", "\"a\\\nb\"", {"ab"}},
        {"backslash outside quotes keeps the next character", "a\\ b \\'c\\\" \\\\", {"a b", "'c\"", "\\"}},
        {"backslash-line feed outside quotes joins", "ab\\\ncd", {"abcd"}},
        {"quotes join what touches them", "--output=\"my results\"/x a'b c'd", {"--output=my results/x", "ab cd"}},
        {"empty quotes are an empty word", "'' \"\" a''", {"", "", "a"}},
        {"no expansion", "$HOME ~ *.js `x` #c", {"$HOME", "~", "*.js", "`x`", "#c"}},
        {"text beyond ASCII", "--grep 'part › front'", {"--grep", "part › front"}},
    };
    for (const Case& row : cases)
        EXPECT_EQ(Joined(SplitShellWords(row.text)), Joined(row.words)) << row.name;

    // An escaped quote does not close: the third text ends while still inside its double quotes.
    // In the fourth, the first double quote is plain text within single quotes and the last single
    // quote is plain text within double quotes, so what stays open is the double quote before b.
    const std::pair<QString, const char*> errors[] = {
        {"-u 'a b", "unterminated single quote"},
        {"\"a b", "unterminated double quote"},
        {"\"a\\\"", "unterminated double quote"},
        {"'a\"' \"b'", "unterminated double quote"},
        {"a\\", "a backslash at the end escapes nothing"},
    };
    for (const auto& [text, message] : errors) {
        SCOPED_TRACE(text.toStdString());
        // The exception is caught by hand so that its text can be compared. A normal return
        // reaches ADD_FAILURE and the loop goes on, while an exception of another type leaves the
        // loop and fails the test there.
        try {
            SplitShellWords(text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST(EnvironmentOptions, ComeBeforeTheCommandLineWhichWins)
{
    // The variable's words are parsed first, then the command line's --retries 3, so the later 3
    // replaces the 1. Jobs 2 and the plugin have no rival on the command line and remain; the
    // single quotes keep the blank inside the plugin's name.
    const Options options = ParseOptions({"--retries", "3", "b.js"}, "-u --retries 1 --plugin 'my lib.so' -j2");
    EXPECT_EQ(options.updateSnapshots, Kova::Snapshot::UpdateMode::All);
    EXPECT_EQ(options.retries, 3);
    EXPECT_EQ(options.jobs, 2);
    ASSERT_EQ(options.plugins.size(), 1u);
    EXPECT_EQ(options.plugins[0], "my lib.so");
    ASSERT_EQ(options.scripts.size(), 1u);
    EXPECT_EQ(options.scripts[0].path, "b.js");
    // Workers are given them in the same order, so they decide the same way.
    EXPECT_EQ(Joined(options.optionArguments), Joined({"-u", "--retries", "1", "--plugin", "my lib.so", "-j2",
                                                       "--retries", "3"}));

    // A repeatable option collects from both; a value-less text changes nothing.
    EXPECT_EQ(ParseOptions({"--plugin", "b.so", "a.js"}, "--plugin a.so").plugins, (std::vector<QString>{"a.so", "b.so"}));
    // Two blanks split into no words, and a.js is a script rather than an option, so there is
    // nothing to hand on to a worker.
    EXPECT_EQ(ParseOptions({"a.js"}, "  ").optionArguments, QStringList());
}

TEST(EnvironmentOptions, AWorkerAndMergeReportsDoNotReadThem)
{
    // A worker's arguments hold its coordinator's options, those of the variable included:
    // reading the variable again would give a repeatable option twice.
    const Options worker = ParseOptions({"--worker", "--plugin", "a.so"}, "--plugin a.so");
    EXPECT_TRUE(worker.worker);
    EXPECT_EQ(worker.plugins, std::vector<QString>{"a.so"});
    // Not even to refuse them.
    EXPECT_NO_THROW(ParseOptions({"--worker"}, "'unterminated"));

    // Had the variable been read, its -u would have made updateSnapshots All, as in the first test
    // of this group. None shows that it was left alone.
    const Options merge = ParseOptions({"merge-reports", "--junit", "all.xml", "a.blob"}, "-u --retries 2");
    EXPECT_TRUE(merge.mergeReports);
    EXPECT_EQ(merge.updateSnapshots, Kova::Snapshot::UpdateMode::None);
}

TEST(EnvironmentOptions, ErrorsNameTheVariable)
{
    // Each text is parsed beside a command line of a.js. In the --scene row, a.js would be the
    // very next word if both sources were joined before parsing, and would be swallowed as the
    // scene. The expected error demands that the variable's words are parsed to their end by
    // themselves.
    const std::pair<QString, std::string> cases[] = {
        {"-u 'oops", "KOVA_SCRIPT_OPTIONS: unterminated single quote"},
        {"--grep \"a", "KOVA_SCRIPT_OPTIONS: unterminated double quote"},
        {"--bogus", "KOVA_SCRIPT_OPTIONS: unknown option '--bogus'"},
        // A value is never taken from the command line.
        {"--scene", "KOVA_SCRIPT_OPTIONS: option --scene needs a value"},
        {"--retries many", "KOVA_SCRIPT_OPTIONS: --retries expects a whole number from 0 to 100, got 'many'"},
        {"extra.js", "KOVA_SCRIPT_OPTIONS: 'extra.js' is a script; scripts go on the command line"},
        {"-e 1", "KOVA_SCRIPT_OPTIONS: -e gives a script; scripts go on the command line"},
        {"-u --", "KOVA_SCRIPT_OPTIONS: '--' is not an option; it ends the options of the command line only"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text.toStdString());
        try {
            ParseOptions({"a.js"}, text);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
}

TEST(ScriptRoot, IsGivenOrTheFolderOfTheScripts)
{
    // A script file goes by its path, so name and path are equal and the code is empty. The -e
    // rows below are the reverse: they have code and an empty path, so they contribute no folder
    // to the root.
    const auto files = [](std::initializer_list<const char*> paths) {
        std::vector<ScriptSource> scripts;
        for (const char* path : paths)
            scripts.push_back({path, path, QString()});
        return scripts;
    };
    struct Case {
        const char* name;
        QString given;
        std::vector<ScriptSource> scripts;
        QString root;
    };
    // Relative paths start from /work/run: ../other/a.js and b.js become /work/other/a.js and
    // /work/run/b.js, which share /work. Folders are compared name by name and not letter by
    // letter, so /src/ab and /src/a share /src, not /src/a.
    const Case cases[] = {
        {"relative scripts inside the current folder", "", files({"a.js", "tests/b.js"}), "/work/run"},
        {"absolute scripts inside the current folder", "", files({"/work/run/tests/b.js"}), "/work/run"},
        {"no script files", "", {{"-e", QString(), "1"}}, "/work/run"},
        {"one script elsewhere: its folder", "", files({"/src/tests/parts/a.js"}), "/src/tests/parts"},
        {"scripts elsewhere: their common folder", "", files({"/src/tests/parts/a.js", "/src/tests/b.js"}),
         "/src/tests"},
        {"common by whole names", "", files({"/src/ab/a.js", "/src/a/b.js"}), "/src"},
        {"climbing out of the current folder", "", files({"../other/a.js", "b.js"}), "/work"},
        {"nothing in common but /", "", files({"/a/x.js", "/b/y.js"}), "/"},
        {"given absolute", "/src", files({"/src/tests/a.js"}), "/src"},
        {"given relative, from the current folder", "..", files({"a.js", "../other/b.js"}), "/work"},
        {"given with a trailing / and dots", "/src/./tests/", files({"/src/tests/a.js"}), "/src/tests"},
        {"given, -e codes need none", "/src", {{"-e", QString(), "1"}}, "/src"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(ResolveRoot(row.given, row.scripts, "/work/run").toStdString(), row.root.toStdString()) << row.name;

    // The last script of each row has to be the one outside, because the expected message is built
    // from scripts.back(). /src/testsuite starts with the letters of /src/tests without lying in
    // it, tests means /work/run/tests, and a root equal to the script's own path does not contain
    // the script.
    const std::pair<QString, std::vector<ScriptSource>> outside[] = {
        {"/src/tests", files({"/src/tests/a.js", "/src/other/b.js"})},
        {"/src/tests", files({"/src/testsuite/b.js"})},
        {"tests", files({"b.js"})},
        {"/src/b.js", files({"/src/b.js"})},
    };
    for (const auto& [root, scripts] : outside) {
        SCOPED_TRACE(root.toStdString());
        try {
            ResolveRoot(root, scripts, "/work/run");
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // The message quotes the root as it was given, so the third row expects 'tests' and
            // not /work/run/tests.
            EXPECT_EQ(std::string(error.what()),
                      ("script '" + scripts.back().path + "' is not inside the root folder '" + root +
                       "' (--root), under which its results are named")
                          .toStdString());
        }
    }
}

} // namespace
} // namespace KovaScript

// The defaults a run gets without options, as --help states them: a test may read them instead
// of running a script past a minute.
TEST(CommandLineDefaults, AreThoseTheHelpStates)
{
    const KovaScript::Options options = KovaScript::ParseOptions({"a.js"});
    EXPECT_EQ(options.timeoutSeconds, 600);
    EXPECT_EQ(options.loadTimeoutSeconds, 60);
    EXPECT_EQ(options.loadMemoryLimitMb, 4096);
    EXPECT_EQ(options.jobs, 1);
    EXPECT_EQ(options.retries, 0);
    EXPECT_EQ(options.frameWidth, 800);
    EXPECT_EQ(options.frameHeight, 600);
    EXPECT_EQ(options.outputFolder, "kova-results");
    // The parsed values and the help text are compared separately with numbers written out here,
    // so a new default has to be changed in the parser, in the help and in this test together.
    const QString help = KovaScript::HelpText();
    for (const char* stated : {"(default 600;", "(default 60, 0 for no limit)", "(default 4096, 0 for no limit)",
                               "(default 1; 0: one per", "(default 800x600)", "(default kova-results)"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(stated))) << stated;
}
