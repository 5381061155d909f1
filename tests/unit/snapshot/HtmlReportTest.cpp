// The HTML report's text: totals, order, escaping, where failures failed, links to the images'
// files, the filter controls, and images it could not copy. What a person sees in a browser is
// checked in HtmlBrowserTest.cpp.

#include "ReportFixture.h"

#include "snapshot/FileWriting.h"
#include "snapshot/HtmlReport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

std::string ReadText(const std::string& path)
{
    const auto bytes = ReadFileBytes(path, 1 << 26);
    return std::string(bytes.begin(), bytes.end());
}

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The markup of one test, from its <details> to the next one's.
std::string TestMarkup(const std::string& page, const std::string& name)
{
    const std::size_t start = page.rfind("<details", page.find("<span class=\"name\">" + name + "</span>"));
    if (start == std::string::npos)
        return std::string();
    return page.substr(start, page.find("</details>", start) - start);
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

    // Names and the script's code are text, never markup: the page's own script is its only one.
    EXPECT_NE(page.find("front view &lt;unchanged&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<unchanged>"), std::string::npos);
    EXPECT_NE(page.find("{mask: &quot;&lt;/pre&gt;&lt;script&gt;alert(&#39;frame&#39;)&lt;/script&gt;&quot;});"),
              std::string::npos);
    EXPECT_EQ(page.find("alert('frame')"), std::string::npos);
    EXPECT_EQ(Count(page, "<script"), 1);
    EXPECT_EQ(Count(page, "</pre>"), Count(page, "<pre "));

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

TEST(HtmlReport, FailuresShowTheirScriptLineAndCodeFrame)
{
    ScratchFolder folder;
    RunResults run = SampleRun(folder);
    // A passed test's line is no failure's: it shows none.
    run.scripts[0].tests[0].line = 3;
    run.scripts[0].tests[0].codeFrame = "> 3 | ok();";
    WriteHtmlReport(run, folder.Path("report"));
    const std::string page = ReadText(folder.Path("report/index.html"));

    const std::string image = TestMarkup(page, "front view &lt;unchanged&gt;");
    EXPECT_NE(image.find("<pre class=\"message\">snapshot.image: "), std::string::npos) << image;
    EXPECT_NE(image.find("<div class=\"location\"><div class=\"where\">tests/bracket.js:9</div><pre class=\"code-frame\">"
                         "<span class=\"line\">   8 | test(&quot;front view &lt;unchanged&gt;&quot;, function () {</span>"
                         "<span class=\"line failing\">&gt;  9 |     snapshot.image(&quot;front&quot;, {mask: &quot;&lt;/pre&gt;"
                         "&lt;script&gt;alert(&#39;frame&#39;)&lt;/script&gt;&quot;});</span>"
                         "<span class=\"line\">  10 | });</span></pre></div>"),
              std::string::npos)
        << image;
    // Where it failed comes after what failed, before the images.
    EXPECT_LT(image.find("class=\"message\""), image.find("class=\"location\""));
    EXPECT_LT(image.find("class=\"location\""), image.find("class=\"attachment"));

    const std::string graph = TestMarkup(page, "scene graph");
    EXPECT_NE(graph.find("<div class=\"where\">tests/bracket.js:14</div>"), std::string::npos) << graph;
    EXPECT_EQ(Count(graph, "<span class=\"line failing\">"), 1);
    EXPECT_EQ(Count(graph, "<span class=\"line\">"), 2);

    // Not known: no location at all; a passed test: none either.
    for (const char* name : {"counts after the edit", "camera looks at the bracket"}) {
        const std::string test = TestMarkup(page, name);
        ASSERT_FALSE(test.empty()) << name;
        EXPECT_EQ(test.find("class=\"location\""), std::string::npos) << test;
    }

    // A line without its frame still says where; a frame without its line shows the frame.
    TestResult lineOnly{"line only", TestStatus::Failed, 1, "boom", 0, {}, 7, ""};
    TestResult frameOnly{"frame only", TestStatus::Failed, 1, "boom", 0, {}, 0, "> 1 | x();"};
    RunResults small;
    small.scripts.push_back({"-e", 1, "", {lineOnly, frameOnly}});
    WriteHtmlReport(small, folder.Path("small"));
    const std::string smallPage = ReadText(folder.Path("small/index.html"));
    EXPECT_NE(TestMarkup(smallPage, "line only").find("<div class=\"location\"><div class=\"where\">-e:7</div></div>"),
              std::string::npos)
        << smallPage;
    EXPECT_NE(TestMarkup(smallPage, "frame only")
                  .find("<div class=\"location\"><pre class=\"code-frame\"><span class=\"line failing\">&gt; 1 | "
                        "x();</span></pre></div>"),
              std::string::npos)
        << smallPage;
}

TEST(HtmlReport, ImagesLinkToTheirFullSizeFiles)
{
    ScratchFolder folder;
    WriteHtmlReport(SampleRun(folder), folder.Path("report"));
    const std::string page = ReadText(folder.Path("report/index.html"));
    // Expected, actual and diff side by side: each a link to its own file, which is there.
    const std::string link = "<a class=\"full-size\" href=\"images/";
    EXPECT_EQ(Count(page, link), 3);
    std::set<std::string> files;
    for (std::size_t at = page.find(link); at != std::string::npos; at = page.find(link, at + 1)) {
        const std::size_t name = at + link.size();
        const std::string file = page.substr(name, page.find('"', name) - name);
        files.insert(file);
        EXPECT_TRUE(QFileInfo(QString::fromStdString(folder.Path("report/images/" + file))).isFile()) << file;
        // The link holds the image it opens.
        const std::string image = "<img src=\"images/" + file + "\"";
        EXPECT_EQ(page.compare(page.find('>', at) + 1, image.size(), image), 0) << page.substr(at, 200);
    }
    EXPECT_EQ(files.size(), 3u);
    // The comparison can be shown at 100%; the overlay that shows one image at full size is
    // there, hidden, with no image in it until one is opened.
    EXPECT_EQ(Count(page, "class=\"actual-size\" onchange=\"kovaActualSize(this)\""), 1);
    const std::size_t overlay = page.find("<div id=\"full-view\"");
    ASSERT_NE(overlay, std::string::npos);
    EXPECT_NE(page.find(" hidden><div class=\"bar\">", overlay), std::string::npos);
    EXPECT_EQ(page.find("<img", overlay), std::string::npos);
}

TEST(HtmlReport, FilterControlsComeAfterTheTotals)
{
    ScratchFolder folder;
    WriteHtmlReport(SampleRun(folder), folder.Path("report"));
    const std::string page = ReadText(folder.Path("report/index.html"));
    const std::size_t box = page.find("<input type=\"search\" id=\"filter\"");
    ASSERT_NE(box, std::string::npos);
    EXPECT_LT(page.find("</h1>"), box);
    EXPECT_LT(box, page.find("<section"));
    // One box per status, ticked, with its count.
    for (const char* status : {"failed\" checked> failed (3)", "flaky\" checked> flaky (1)",
                               "passed\" checked> passed (2)", "skipped\" checked> skipped (1)"})
        EXPECT_EQ(Count(page, std::string("<input type=\"checkbox\" class=\"status-filter\" value=\"") + status), 1)
            << status;
    // The filter reads each script's path from its own element.
    EXPECT_NE(page.find("<h2><span class=\"path\">tests/camera.js</span>"), std::string::npos);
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
    EXPECT_EQ(page.find("<a class=\"full-size\""), std::string::npos);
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

// Each kept actual carries the command that accepts it, escaped like every other text; an
// attribute that one side lacks shows as absent there; a pass by an alternative names the file.
TEST(HtmlReport, MismatchesShowTheCommandThatAcceptsThem)
{
    ScratchFolder folder;
    SceneGraphDifferenceList differences;
    differences.listed.push_back({"<scene>#1 / camera#2", DifferenceKind::AttributeOnlyInActual, "", "0 1 0", "Up"});
    differences.total = 1;
    TestResult graph{"graph", TestStatus::Failed, 1, "differs", 0, {}, 0, ""};
    graph.attachments.push_back(
        SceneGraphAttachment{"tree", differences, "kova-script accept kova-results -g '^t\\.js\\.snapshots/tree\\.xml$'"});
    TestResult value{"value", TestStatus::Failed, 1, "no baseline", 0, {}, 0, ""};
    value.attachments.push_back(ResultAttachment{"v", "kova-script accept 'a <b>' -g x"});
    TestResult other{"other", TestStatus::Passed, 1, "", 0, {}, 0, ""};
    other.attachments.push_back(AlternativeAttachment{"front", "t.js.snapshots/front<1>.png"});
    RunResults run;
    run.scripts.push_back({"t.js", 1, "", {graph, value, other}});
    WriteHtmlReport(run, folder.Path("report"));
    const std::string page = ReadText(folder.Path("report/index.html"));
    EXPECT_NE(TestMarkup(page, "graph").find("<td>Up</td><td class=\"absent\">absent</td><td>0 1 0</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(TestMarkup(page, "graph").find("<div class=\"accept\">accept it: <code>kova-script accept kova-results -g "
                                             "&#39;^t\\.js\\.snapshots/tree\\.xml$&#39;</code></div>"),
              std::string::npos);
    EXPECT_NE(TestMarkup(page, "value").find("<code>kova-script accept &#39;a &lt;b&gt;&#39; -g x</code>"),
              std::string::npos);
    // A pass by an alternative baseline names it, and has nothing to accept.
    const std::string passed = TestMarkup(page, "other");
    EXPECT_NE(passed.find("front matched alternative: <code>t.js.snapshots/front&lt;1&gt;.png</code>"),
              std::string::npos)
        << passed;
    EXPECT_EQ(passed.find("accept it"), std::string::npos);
}

} // namespace
} // namespace KovaSnapshotTest
