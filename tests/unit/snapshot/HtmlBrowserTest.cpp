// The HTML report as a person sees it: opened from file:// in headless chromium, after its images
// have loaded. The page's own script writes each image's natural width into the DOM, which the
// browser then dumps.
//
// The filter, the full-size view and the slider are driven by a script added to a copy of the page,
// which writes down what a person would see.
//
// Set KOVA_REPORT_SCREENSHOT to a path to keep the screenshot this test takes.

#include "ReportFixture.h"

#include "snapshot/FileWriting.h"
#include "snapshot/HtmlReport.h"
#include "snapshot/Png.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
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

// Runs `driver` in a copy of the page once it has loaded (after the page's own handlers), as a
// person's typing and clicks would, and returns what it wrote: one "key=value" line each through
// note(key, value). done() marks the end, so that a driver stopped short fails the test.
std::map<std::string, std::string> Driven(const ScratchFolder& folder, const std::string& page,
                                          const std::string& driver)
{
    const auto bytes = ReadFileBytes(page, 1 << 26);
    std::string html(bytes.begin(), bytes.end());
    const std::size_t end = html.rfind("</body>");
    if (end == std::string::npos)
        return {};
    html.insert(end, "<pre id=\"driven\"></pre><script>\n"
                     "function note(key, value) { document.getElementById('driven').textContent += key + '=' + value + '\\n'; }\n"
                     "function done() { note('done', 'yes'); }\n"
                     "function shown(element) { return element.getClientRects().length > 0; }\n"
                     "function when(ready, then) { if (ready()) then(); else setTimeout(function () { when(ready, then); }, 20); }\n"
                     "window.addEventListener('load', function () { setTimeout(function () {\n" +
                         driver + "\n}, 0); });\n</script>\n");
    const std::string driven = page.substr(0, page.rfind('/') + 1) + "driven.html";
    WriteFileReplacing(driven, html);
    const CommandOutput dump = RunCommand(Chromium(folder, "--window-size=1100,1500 --dump-dom", driven));
    const std::size_t start = dump.output.find("<pre id=\"driven\">");
    if (dump.status != 0 || start == std::string::npos)
        return {};
    std::string text = dump.output.substr(start + 17, dump.output.find("</pre>", start) - start - 17);
    for (const auto& [entity, character] : {std::pair<const char*, const char*>{"&lt;", "<"}, {"&gt;", ">"},
                                            {"&quot;", "\""}, {"&amp;", "&"}}) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), character);
    }
    std::map<std::string, std::string> notes;
    std::size_t line = 0;
    while (line < text.size()) {
        const std::size_t next = std::min(text.find('\n', line), text.size());
        const std::string entry = text.substr(line, next - line);
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            notes[entry.substr(0, equals)] = entry.substr(equals + 1);
        line = next + 1;
    }
    return notes;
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

namespace KovaSnapshotTest {
namespace {

// The names of the tests a person sees, in order, and the scripts.
const char* kShownTests = R"(
function shownTests() {
  var names = [];
  document.querySelectorAll('details.test').forEach(function (test) {
    if (shown(test)) names.push(test.querySelector('.name').textContent);
  });
  return names.join(' | ');
}
function shownScripts() {
  var paths = [];
  document.querySelectorAll('section.script').forEach(function (script) {
    if (shown(script)) paths.push(script.querySelector('h2 .path').textContent);
  });
  return paths.join(' | ');
}
function type(text) {
  var box = document.getElementById('filter');
  box.focus();
  box.value = text;
  box.dispatchEvent(new Event('input', {bubbles: true}));
}
function tick(status, checked) {
  var box = document.querySelector('input.status-filter[value="' + status + '"]');
  if (box.checked !== checked) box.click();
}
function look(name) {
  note(name + '.tests', shownTests());
  note(name + '.scripts', shownScripts());
  note(name + '.count', document.getElementById('filter-count').textContent);
  note(name + '.nothing', shown(document.getElementById('no-match')));
}
)";

TEST_F(HtmlBrowser, TheFilterBoxAndTheStatusBoxesHideWhatTheyLeaveOut)
{
    auto notes = Driven(folder, page, std::string(kShownTests) + R"(
look('all');
type('zoom');          look('zoom');
type('BRACKET.JS');    look('path');
type('broken');        look('broken');
type('no such test');  look('none');
type('');
tick('passed', false); look('unpassed');
tick('flaky', false);  look('unflaky');
type('camera');        look('both');
tick('passed', true);  look('passedAgain');
done();
)");
    ASSERT_EQ(notes["done"], "yes");
    const std::string all = "front view <unchanged> | scene graph | counts after the edit | bracket loads | "
                            "skipped on this machine | camera looks at the bracket | zoom to fit";
    struct Case {
        const char* name;
        std::string tests;
        std::string scripts;
        std::string count;
        bool nothing;
    };
    const Case cases[] = {
        {"all", all, "tests/bracket.js | tests/broken.js | tests/camera.js", "", false},
        // A test's name or its script's path (in any case); a script with no test shown is hidden.
        {"zoom", "zoom to fit", "tests/camera.js", "1 of 7 tests shown", false},
        {"path",
         "front view <unchanged> | scene graph | counts after the edit | bracket loads | skipped on this machine",
         "tests/bracket.js", "5 of 7 tests shown", false},
        // A script that failed outside its tests shows its error.
        {"broken", "", "tests/broken.js", "0 of 7 tests shown", false},
        {"none", "", "", "0 of 7 tests shown", true},
        // Passed ones hidden: the flaky test still shows, and with it its script.
        {"unpassed", "front view <unchanged> | scene graph | counts after the edit | skipped on this machine | zoom to fit",
         "tests/bracket.js | tests/broken.js | tests/camera.js", "5 of 7 tests shown", false},
        {"unflaky", "front view <unchanged> | scene graph | counts after the edit | skipped on this machine",
         "tests/bracket.js | tests/broken.js", "4 of 7 tests shown", false},
        // Both at once: the text and the statuses.
        {"both", "", "", "0 of 7 tests shown", true},
        {"passedAgain", "camera looks at the bracket", "tests/camera.js", "1 of 7 tests shown", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(notes[std::string(row.name) + ".tests"], row.tests);
        EXPECT_EQ(notes[std::string(row.name) + ".scripts"], row.scripts);
        EXPECT_EQ(notes[std::string(row.name) + ".count"], row.count);
        EXPECT_EQ(notes[std::string(row.name) + ".nothing"], row.nothing ? "true" : "false");
    }
}

// What is under a point of the comparison, across from its left edge by `percent` of its width:
// the expected image or the actual one laid over it (the clip hides it from the pointer too).
const char* kComparison = R"(
function stage() { return document.querySelector('.compare .stage'); }
function under(percent) {
  var box = stage().getBoundingClientRect();
  var hit = document.elementFromPoint(box.left + box.width * percent / 100, box.top + box.height / 2);
  return hit && hit.classList.contains('over') ? 'actual' : hit && hit.alt === 'expected' ? 'expected' : 'other';
}
function slide(percent) {
  var slider = document.querySelector('.compare input[type=range]');
  slider.value = String(percent);
  slider.dispatchEvent(new Event('input', {bubbles: true}));
}
function sliderAt(name) {
  stage().scrollIntoView();
  note(name + '.width', stage().querySelector('img').clientWidth); // inside its border
  note(name + '.at30', under(30));
  note(name + '.at60', under(60));
  note(name + '.at80', under(80));
}
)";

TEST_F(HtmlBrowser, AnImageOpensAtItsNaturalSizeAndTheSliderStillWorks)
{
    // A frame wider than the window (1100 px) with an edge moved by one pixel: shown beside the
    // others at less than a third, and at 100% only when nothing fits it to the window.
    const Image expected = SmoothDisc(1200, 400, 600.0, 200.0, 150.0);
    const Image actual = SmoothDisc(1200, 400, 601.0, 200.0, 150.0);
    WritePngFile(folder.Path("wide-expected.png"), expected);
    WritePngFile(folder.Path("wide-actual.png"), actual);
    WritePngFile(folder.Path("wide-diff.png"), CompareImages(expected, actual, {}).diff);
    RunResults wide;
    TestResult test{"wide view", TestStatus::Failed, 30, "snapshot.image: the edge moved", 0, {}, 0, ""};
    test.attachments.push_back(ImageAttachment{"wide", folder.Path("wide-expected.png"), folder.Path("wide-actual.png"),
                                               folder.Path("wide-diff.png")});
    wide.scripts.push_back({"tests/wide.js", 30, "", {test}});
    WriteHtmlReport(wide, folder.Path("wide"));

    auto notes = Driven(folder, folder.Path("wide/index.html"), std::string(kComparison) + R"(
var link = document.querySelectorAll('a.full-size')[2];
var thumbnail = link.querySelector('img');
note('thumbnail', thumbnail.naturalWidth + ' shown at ' + thumbnail.clientWidth);
var view = document.getElementById('full-view');
note('before', shown(view));
var page = location.href;
link.click();
var full = view.querySelector('img');
when(function () { return full.complete && full.naturalWidth > 0; }, function () {
  note('overlay', shown(view) + ' ' + full.getAttribute('src') + ' ' + (location.href === page));
  note('full', full.naturalWidth + 'x' + full.naturalHeight + ' shown at ' +
       full.getBoundingClientRect().width + 'x' + full.getBoundingClientRect().height);
  note('title', view.querySelector('.title').textContent);
  note('file', view.querySelector('a.file').getAttribute('href'));
  document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
  note('escaped', shown(view) + ' ' + view.querySelectorAll('img').length + ' ' + (document.activeElement === link));
  link.click();
  view.querySelector('button.close').click();
  note('closed', shown(view));

  sliderAt('half');
  slide(20);
  sliderAt('twenty');
  document.querySelector('.compare button').click();
  note('flipped', document.querySelector('.compare .showing').textContent);
  sliderAt('flipped');
  document.querySelector('.compare button').click();
  document.querySelector('.compare input.actual-size').click();
  slide(70);
  sliderAt('full');
  done();
});
)");
    ASSERT_EQ(notes["done"], "yes");
    EXPECT_EQ(notes["thumbnail"], "1200 shown at 380");
    EXPECT_EQ(notes["before"], "false");
    // The diff opens in the overlay at 100%, the page stays where it is.
    EXPECT_EQ(notes["overlay"], "true images/1-1-1-diff.png true");
    EXPECT_EQ(notes["full"], "1200x400 shown at 1200x400");
    EXPECT_EQ(notes["title"], "image wide: diff at 100%");
    EXPECT_EQ(notes["file"], "images/1-1-1-diff.png");
    // Escape closes it and gives the focus back to the link; so does the close button.
    EXPECT_EQ(notes["escaped"], "false 0 true");
    EXPECT_EQ(notes["closed"], "false");

    struct Case {
        const char* name;
        const char* width;
        const char* at30;
        const char* at60;
        const char* at80;
    };
    const Case cases[] = {
        {"half", "380", "expected", "actual", "actual"},
        {"twenty", "380", "actual", "actual", "actual"},
        {"flipped", "380", "expected", "expected", "expected"},
        // At 100% the slider still moves the edge between the two.
        {"full", "1200", "expected", "expected", "actual"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(notes[std::string(row.name) + ".width"], row.width);
        EXPECT_EQ(notes[std::string(row.name) + ".at30"], row.at30);
        EXPECT_EQ(notes[std::string(row.name) + ".at60"], row.at60);
        EXPECT_EQ(notes[std::string(row.name) + ".at80"], row.at80);
    }
    EXPECT_EQ(notes["flipped"], "expected");
}

} // namespace
} // namespace KovaSnapshotTest
