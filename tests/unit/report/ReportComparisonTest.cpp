// The comparison of two report files as a result, and Debug.CompareSceneGraphReport as that
// result in words: the command answers true exactly when the result is Same, and otherwise fails
// with the result's own text, as the command's own failure.

#include "ReportTestSupport.h"

#include "module/Entry.h"
#include "report/QtXmlReport.h"
#include "report/ReportComparison.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

using namespace Kova::DebugScriptCommands;
using KovaReportTest::FixturePath;
using KovaReportTest::ScratchFolder;

namespace {

using Outcome = ReportComparison::Outcome;

// What the command answered: "true", or its failure's text and where the runtime says the text
// came from.
struct CommandAnswer {
    bool matched = false;
    std::string failure;
    CommandRuntime::FailureSource source = CommandRuntime::FailureSource::Runtime;
};

CommandAnswer RunCommand(const std::wstring& baseFile, const std::wstring& highlightedFile)
{
    CommandRuntime runtime;
    runtime.AddModule(CreateAndInitDebugScriptStrongCommands());
    CommandAnswer answer;
    try {
        answer.matched = runtime
                             .Invoke("Debug", "CompareSceneGraphReport",
                                     {WeakValue::FromString(baseFile), WeakValue::FromString(highlightedFile)},
                                     &answer.source)
                             ->AsBool();
    } catch (const std::runtime_error& error) {
        answer.failure = error.what();
    }
    return answer;
}

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(ReportComparison, TheCommandAnswersWithTheResultsOwnText)
{
    ScratchFolder folder;
    const std::wstring malformed = folder.Write("cut.xml", "<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <b\xC3\xBC");
    const std::wstring wrongTags = folder.Write("tags.xml", "<sc\xC3\xA8ne ElementID=\"1\"></sc\xC3\xA9ne>\n");
    QByteArray deepXml;
    for (int level = 0; level <= kMaxReportDepth; ++level)
        deepXml += "<e ElementID=\"1\">";
    const std::wstring deep = folder.Write("deep.xml", deepXml);
    const std::wstring base = FixturePath("base.xml");

    const struct {
        const char* name;
        std::wstring base;
        std::wstring highlighted;
        Outcome outcome;
        const char* message;   // Differs: the start of the message
    } rows[] = {
        {"the same file", base, base, Outcome::Same, ""},
        {"only cosmetic changes", base, FixturePath("cosmetic.xml"), Outcome::Same, ""},
        {"a colour", base, FixturePath("different_color.xml"), Outcome::Differs, "Nodes have different Color."},
        {"an id", base, FixturePath("different_id.xml"), Outcome::Differs, "Nodes have different element id"},
        {"beyond ASCII", base, FixturePath("non_ascii_color.xml"), Outcome::Differs, "Nodes have different Color."},
        {"an extra child", base, FixturePath("extra_child.xml"), Outcome::Differs,
         "Nodes have different number of children"},
        {"no root with an id", FixturePath("root_without_id.xml"), FixturePath("root_id_not_integer.xml"),
         Outcome::Differs, "Nothing to compare"},
        {"a missing file", folder.Path("absent.xml"), base, Outcome::Failed, ""},
        {"a directory", folder.Path(""), base, Outcome::Failed, ""},
        {"a file cut short, beyond ASCII", base, malformed, Outcome::Failed, ""},
        {"tags that do not match, beyond ASCII", wrongTags, base, Outcome::Failed, ""},
        {"nested too deep", base, deep, Outcome::Failed, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ReportComparison result = CompareSceneGraphReports(row.base, row.highlighted);
        ASSERT_EQ(result.outcome, row.outcome);
        const CommandAnswer answer = RunCommand(row.base, row.highlighted);
        switch (row.outcome) {
        case Outcome::Same:
            EXPECT_TRUE(answer.matched) << answer.failure;
            break;
        case Outcome::Differs:
            EXPECT_EQ(QString::fromStdWString(result.message).toStdString().rfind(row.message, 0), 0u);
            EXPECT_EQ(answer.failure, result.MismatchText());
            EXPECT_EQ(answer.source, CommandRuntime::FailureSource::Command);
            break;
        case Outcome::Failed:
            EXPECT_FALSE(result.failure.empty());
            EXPECT_EQ(answer.failure, result.failure);
            EXPECT_EQ(answer.source, CommandRuntime::FailureSource::Command);
            // The command's texts other than a mismatch are ASCII, so that a reader may take all
            // of its own texts as narrow text, one byte per character.
            EXPECT_TRUE(IsAscii(result.failure)) << result.failure;
            break;
        }
    }
}

// The mismatch text keeps the low 8 bits of each UTF-16 unit of the values it names: a lone
// surrogate's too (not those of U+FFFD), and a character beyond U+FFFF as its two units.
TEST(ReportComparison, EveryUnitOfAComparedValueIsNarrowedAlike)
{
    ScratchFolder folder;
    const auto report = [&](const char* name, const char* colour) {
        return folder.Write(name, QByteArray("<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <body ElementID=\"2\" Color=\"") +
                                      colour + "\"/>\n</scene>\n");
    };
    const std::wstring plain = report("plain.xml", "red");
    const struct {
        const char* name;
        const char* colour;
        std::string narrowed;
    } rows[] = {
        {"a lone surrogate", "a&#xD800;b", std::string("a\x00" "b", 3)},
        {"beyond Latin-1", "&#x263A;", "\x3A"},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80", std::string("\x3D\x00", 2)},
        {"Latin-1", "\xC3\xA9", "\xE9"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ReportComparison result = CompareSceneGraphReports(plain, report("other.xml", row.colour));
        ASSERT_EQ(result.outcome, ReportComparison::Outcome::Differs);
        const std::string expected = "Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: " +
                                     row.narrowed + ", the two reports don't match at Element IDs: 2,2";
        EXPECT_EQ(result.MismatchText().rfind(expected, 0), 0u) << result.MismatchText();
    }
}

// A FIFO without a writer would block a reader for ever. In a child with an alarm, so that a
// comparison that blocks fails the test rather than hanging the run.
TEST(ReportComparison, AFifoAsTheBaseFileIsRefusedAtOnce)
{
    ScratchFolder folder;
    const std::wstring fifo = folder.Path("base.xml");
    ASSERT_EQ(mkfifo(QString::fromStdWString(fifo).toStdString().c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(2);
        const ReportComparison result = CompareSceneGraphReports(fifo, FixturePath("base.xml"));
        const CommandAnswer answer = RunCommand(fifo, FixturePath("base.xml"));
        const bool refused = result.outcome == Outcome::Failed && result.failure == "could not restore report" &&
                             answer.failure == "could not restore report";
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "blocked for 2 s or crashed" : "another answer");
}

} // namespace
