// The HTML report as a person sees it: opened from file:// in headless chromium, after its images
// have loaded. The page's own script writes each image's natural width into the DOM, which the
// browser then dumps.
//
// Set KOVA_REPORT_SCREENSHOT to a path to keep the screenshot this test takes.

#include "ReportFixture.h"

#include "snapshot/FileWriting.h"
#include "snapshot/HtmlReport.h"
#include "snapshot/Png.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Headless chromium as root needs --no-sandbox; the virtual time budget lets images load
// before the DOM is dumped.
std::string Chromium(const ScratchFolder& folder, const std::string& action, const std::string& page)
{
    return "chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" +
           Quoted(folder.Path("profile")) + " --virtual-time-budget=5000 " + action + " " +
           Quoted("file://" + page) + " 2>/dev/null";
}

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

std::string WithoutTags(const std::string& html)
{
    return QString::fromStdString(html).remove(QRegularExpression("<[^>]*>")).toStdString();
}

class HtmlBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunCommand("command -v chromium >/dev/null").status != 0)
            FAIL() << "chromium is not installed (scripts/setup installs it)";
        run = SampleRun(folder);
        WriteHtmlReport(run, folder.Path("report"));
        page = folder.Path("report/index.html");
    }

    ScratchFolder folder;
    RunResults run;
    std::string page;
};

TEST_F(HtmlBrowser, ShowsTotalsFailuresFirstEveryTestAndLoadedImages)
{
    const CommandOutput dump = RunCommand(Chromium(folder, "--dump-dom", page));
    ASSERT_EQ(dump.status, 0);
    const std::string& dom = dump.output;
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 500);

    // The first thing in the page is the totals line.
    const std::size_t body = dom.find('>', dom.find("<body")) + 1;
    const std::string first = dom.substr(body, dom.find("</h1>", body) - body);
    EXPECT_EQ(WithoutTags(first).substr(WithoutTags(first).find_first_not_of(" \n")), TotalsLine(run));
    EXPECT_EQ(TotalsLine(run), "3 failed, 2 passed, 1 flaky, 1 skipped, 1 script error: 7 tests in 3 scripts, 4.2 s");

    // Every test has its row; within each script the failed ones come first, open.
    std::vector<std::string> shown;
    const QRegularExpression row("<details class=\"test (\\w+)\"( open(=\"\")?)?><summary><span class=\"status \\w+\">"
                                 "\\w+</span> <span class=\"name\">([^<]*)</span>");
    for (auto match = row.globalMatch(QString::fromStdString(dom)); match.hasNext();) {
        const auto found = match.next();
        shown.push_back(found.captured(1).toStdString() + " " + found.captured(4).toStdString());
        EXPECT_EQ(found.captured(1) == "failed", !found.captured(2).isEmpty()) << shown.back();
    }
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "failed front view &lt;unchanged&gt;", "failed scene graph", "failed counts after the edit",
                         "passed bracket loads", "skipped skipped on this machine", "passed camera looks at the bracket",
                         "flaky zoom to fit"}));
    EXPECT_LT(dom.find("tests/broken.js"), dom.find("tests/camera.js"));
    EXPECT_NE(dom.find("SyntaxError: Expected token"), std::string::npos);

    // Every image loaded.
    const int images = Count(dom, "<img ");
    EXPECT_EQ(images, 5);
    EXPECT_NE(dom.find("data-images-checked=\"5\""), std::string::npos);
    const QRegularExpression width("data-natural-width=\"(\\d+)\"");
    int loaded = 0;
    for (auto match = width.globalMatch(QString::fromStdString(dom)); match.hasNext();) {
        EXPECT_EQ(match.next().captured(1), "160");
        ++loaded;
    }
    EXPECT_EQ(loaded, images);

    // One table row per scene-graph difference, twelve counters with the two that differ marked.
    EXPECT_EQ(Count(dom, "<tr class=\"difference\">"), 3);
    EXPECT_NE(dom.find("<td class=\"path\">&lt;scene&gt;#1 / bolt#5 / bolt head#6</td><td>element name</td>"
                       "<td>face</td><td>edge</td>"),
              std::string::npos);
    EXPECT_EQ(Count(dom, "<tr class=\"counter"), 12);
    EXPECT_EQ(Count(dom, "<tr class=\"counter differs\"><td>"), 2);
    EXPECT_NE(dom.find("<tr class=\"counter differs\"><td>newFaces</td><td>18</td><td>20</td></tr>"), std::string::npos);
    // The slider and the flip control are there for the image.
    EXPECT_EQ(Count(dom, "<input type=\"range\""), 1);
    EXPECT_EQ(Count(dom, "onclick=\"kovaFlip(this)\""), 1);
}

TEST_F(HtmlBrowser, ScreenshotShowsAPage)
{
    const std::string shot = folder.Path("report.png");
    ASSERT_EQ(RunCommand(Chromium(folder, "--window-size=1100,1500 --screenshot=" + Quoted(shot), page)).status, 0);
    const Image image = ReadPngFile(shot);
    EXPECT_EQ(image.width, 1100);
    EXPECT_EQ(image.height, 1500);
    // Text, tables and the three images, not a blank or error page: many colours, the red of the
    // diff among them.
    std::set<std::uint32_t> colours;
    bool red = false;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* pixel = image.Pixel(x, y);
            colours.insert(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
            red = red || (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0);
        }
    }
    EXPECT_GT(colours.size(), 200u);
    EXPECT_TRUE(red);
    if (const char* keep = std::getenv("KOVA_REPORT_SCREENSHOT"))
        WritePngFile(keep, image);
}

} // namespace
} // namespace KovaSnapshotTest
