// The HTML report of a real run, opened as a person would: from file:// in headless chromium,
// after its images have loaded (the page's own script writes each image's natural width into the
// DOM, which the browser then dumps).
//
// Set KOVA_REPORT_SCREENSHOT to a path to keep a screenshot of the report.

#include "KovaScriptProcess.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// As root chromium needs --no-sandbox; the virtual time budget lets images load first.
QByteArray Chromium(const ScratchDir& scratch, const QStringList& action, const QString& page)
{
    QProcess browser;
    browser.start(QStringLiteral("chromium"),
                  QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                              "--user-data-dir=" + scratch.Path("profile"), "--virtual-time-budget=5000"} +
                      action + QStringList{"file://" + page});
    browser.closeWriteChannel();
    if (!browser.waitForFinished(120000) || browser.exitStatus() != QProcess::NormalExit || browser.exitCode() != 0)
        return QByteArray();
    return browser.readAllStandardOutput();
}

int Count(const QString& text, const QString& what)
{
    return text.count(what);
}

TEST(SnapshotReport, ARealRunShowsTotalsFailuresFirstAndLoadedImages)
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        FAIL() << "chromium is not installed (scripts/setup installs it)";
    ScratchDir scratch;
    const QByteArray script = "test('the demo scene loads', function () { Viewer.BodyIds(); });\n"
                              "test('front view', function () {\n"
                              "    if (changed) Viewer.SetBodyColor(1, 0.1, 0.2, 0.9);\n"
                              "    snapshot.image('front');\n"
                              "});\n"
                              "test('scene graph', function () {\n"
                              "    if (changed) { Viewer.SetBodyColor(2, 0, 0, 0); Viewer.SetBodyColor(3, 1, 1, 1); }\n"
                              "    snapshot.sceneGraph('tree', {ignore: ['view_objects']});\n"
                              "});\n";
    scratch.Write("part.js", "var changed = false;\n" + script);
    ASSERT_EQ(RunKova({"--size", "320x240", "-u", "part.js"}, QByteArray(), scratch.Path(".")).exitCode, 0);
    scratch.Write("part.js", "var changed = true; \n" + script);
    const KovaRun run = RunKova({"--size", "320x240", "--html", "report", "part.js"}, QByteArray(), scratch.Path("."));
    ASSERT_EQ(run.exitCode, 1) << run.err;
    const QStringList lines = Lines(run.out);
    ASSERT_GE(lines.size(), 3);
    // The scene graph's message lists each difference on a line of its own after its first,
    // indented under the result line.
    int differences = 0;
    for (const QString& line : lines)
        differences += line.startsWith("      <scene>") ? 1 : 0;
    EXPECT_EQ(differences, 3) << run.out;

    const QString page = scratch.Path("report/index.html");
    const QString dom = QString::fromUtf8(Chromium(scratch, {"--dump-dom"}, page));
    ASSERT_TRUE(dom.contains("</html>")) << dom.left(500).toStdString();

    // The first thing on the page: the totals and the duration.
    const int body = dom.indexOf('>', dom.indexOf("<body")) + 1;
    const QString first = dom.mid(body, dom.indexOf("</h1>", body) - body).remove(QRegularExpression("<[^>]*>")).trimmed();
    EXPECT_TRUE(QRegularExpression("^2 failed, 1 passed: 3 tests in 1 script, [0-9.]+ m?s$").match(first).hasMatch())
        << first.toStdString();

    // Every test has its row, the failed ones first and open.
    QStringList shown;
    const QRegularExpression row("<details class=\"test (\\w+)\"( open(=\"\")?)?><summary><span class=\"status \\w+\">"
                                 "\\w+</span> <span class=\"name\">([^<]*)</span>");
    for (auto match = row.globalMatch(dom); match.hasNext();) {
        const auto found = match.next();
        shown << found.captured(1) + " " + found.captured(4);
        EXPECT_EQ(found.captured(1) == "failed", !found.captured(2).isEmpty()) << shown.last().toStdString();
    }
    EXPECT_EQ(shown.join(" | ").toStdString(), "failed front view | failed scene graph | passed the demo scene loads");

    // Expected, actual and diff of the image side by side, and expected and actual again in the
    // view that slides or flips between them; each loaded.
    const int images = Count(dom, "<img ");
    EXPECT_EQ(images, 5);
    EXPECT_EQ(Count(dom, "<input type=\"range\""), 1);
    EXPECT_EQ(Count(dom, "onclick=\"kovaFlip(this)\""), 1);
    EXPECT_TRUE(dom.contains(QStringLiteral("data-images-checked=\"%1\"").arg(images))) << dom.toStdString();
    int loaded = 0;
    const QRegularExpression width("data-natural-width=\"(\\d+)\"");
    for (auto match = width.globalMatch(dom); match.hasNext();) {
        EXPECT_EQ(match.next().captured(1), "320");
        ++loaded;
    }
    EXPECT_EQ(loaded, images);
    // One table row per scene-graph difference.
    EXPECT_EQ(Count(dom, "<tr class=\"difference\">"), differences);

    if (const QByteArray keep = qgetenv("KOVA_REPORT_SCREENSHOT"); !keep.isEmpty())
        Chromium(scratch, {"--window-size=1200,1400", "--screenshot=" + QString::fromLocal8Bit(keep)}, page);
}

} // namespace
