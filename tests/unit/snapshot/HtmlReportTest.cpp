// The HTML report's text: totals, order, escaping, and images it could not copy. What a person
// sees in a browser is checked in HtmlBrowserTest.cpp.

#include "ReportFixture.h"

#include "snapshot/FileWriting.h"
#include "snapshot/HtmlReport.h"

#include <gtest/gtest.h>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

std::string ReadText(const std::string& path)
{
    const auto bytes = ReadFileBytes(path, 1 << 26);
    return std::string(bytes.begin(), bytes.end());
}

TEST(HtmlReport, TotalsLine)
{
    const auto test = [](TestStatus status, int retries) { return TestResult{"t", status, 1, "", retries, {}, 0, ""}; };
    struct Case {
        const char* name;
        std::vector<std::vector<TestResult>> scripts;
        std::int64_t durationMs;
        const char* line;
    };
    const Case cases[] = {
        {"empty run", {}, 0, "0 passed: 0 tests in 0 scripts, 0 ms"},
        {"one pass", {{test(TestStatus::Passed, 0)}}, 12, "1 passed: 1 test in 1 script, 12 ms"},
        {"mixed",
         {{test(TestStatus::Passed, 0), test(TestStatus::Failed, 0)},
          {test(TestStatus::Passed, 2), test(TestStatus::Skipped, 0), test(TestStatus::Failed, 1)}},
         4210,
         "2 failed, 1 passed, 1 flaky, 1 skipped: 5 tests in 2 scripts, 4.2 s"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RunResults run;
        run.durationMs = row.durationMs;
        for (const auto& tests : row.scripts)
            run.scripts.push_back({"s.js", 0, "", tests});
        EXPECT_EQ(TotalsLine(run), row.line);
    }
    RunResults broken;
    broken.scripts.push_back({"b.js", 0, "crashed", {}});
    EXPECT_EQ(TotalsLine(broken), "0 passed, 1 script error: 0 tests in 1 script, 0 ms");
}

TEST(HtmlReport, PageIsSelfContainedEscapedAndOrdered)
{
    ScratchFolder folder;
    const RunResults run = SampleRun(folder);
    WriteHtmlReport(run, folder.Path("report"));
    const std::string page = ReadText(folder.Path("report/index.html"));

    // Nothing from outside the folder: no remote or absolute sources, no outside scripts or styles.
    for (const char* outside : {"http:", "https:", "src=\"/", "<link", "@import", "url(", "<script src"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    std::size_t images = 0;
    for (std::size_t at = page.find("<img src=\""); at != std::string::npos; at = page.find("<img src=\"", at + 1)) {
        ++images;
        EXPECT_EQ(page.compare(at + 10, 7, "images/"), 0) << page.substr(at, 60);
    }
    EXPECT_EQ(images, 5u); // three side by side, two in the slider
    EXPECT_EQ(QDir(QString::fromStdString(folder.Path("report/images"))).entryList(QDir::Files).size(), 3);

    // Names are text, never markup.
    EXPECT_NE(page.find("front view &lt;unchanged&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<unchanged>"), std::string::npos);

    // Failed scripts first, failed tests first and open.
    EXPECT_LT(page.find("tests/bracket.js"), page.find("tests/broken.js"));
    EXPECT_LT(page.find("tests/broken.js"), page.find("tests/camera.js"));
    EXPECT_LT(page.find("counts after the edit"), page.find("bracket loads"));
    EXPECT_NE(page.find("<details class=\"test failed\" open><summary><span class=\"status failed\">failed</span> "
                        "<span class=\"name\">front view"),
              std::string::npos);
    EXPECT_NE(page.find("<details class=\"test passed\"><summary>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"retries\">2 retries</span>"), std::string::npos);
    EXPECT_NE(page.find("<details class=\"test flaky\">"), std::string::npos);
}

TEST(HtmlReport, ImagesThatCannotBeReadAreShownMissing)
{
    ScratchFolder folder;
    RunResults run;
    TestResult test{"first run", TestStatus::Failed, 5, "no baseline front.png yet", 0, {}, 0, ""};
    test.attachments.push_back(ImageAttachment{"front", "", folder.Path("gone.png"), ""});
    run.scripts.push_back({"a.js", 5, "", {test}});
    WriteHtmlReport(run, folder.Path("report"));
    const std::string page = ReadText(folder.Path("report/index.html"));
    EXPECT_NE(page.find("<span class=\"missing\">actual missing: " + folder.Path("gone.png") + "</span>"),
              std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("class=\"compare\""), std::string::npos);

    // A folder that cannot be made is an error naming it.
    WriteFileReplacing(folder.Path("file"), std::string("x"));
    try {
        WriteHtmlReport(run, folder.Path("file/report"));
        ADD_FAILURE() << "wrote";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(folder.Path("file/report")), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace KovaSnapshotTest
