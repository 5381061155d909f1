// A suite split over four shards, each writing a results blob, merged by merge-reports: the
// JUnit file is the one the unsharded run writes (times apart), the HTML report lists the same
// tests with its images present, though the shards' results folders are gone; a file that is not
// a blob is refused.

#include "JUnitFile.h"
#include "KovaScriptProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Measured times differ from run to run, so time="0.012" becomes time="" before two reports are
// compared. The leading space in the pattern keeps it from matching the end of a longer attribute
// name.
std::string WithoutTimes(const std::string& xml)
{
    return QString::fromStdString(xml).replace(QRegularExpression(" time=\"[0-9.]+\""), " time=\"\"").toStdString();
}

// The status and name of each test row of an HTML report, in the page's order.
QStringList TestRows(const std::string& html)
{
    QStringList rows;
    // The first capture is the status from the class attribute, the second the name as the page
    // writes it, with HTML escapes left in. A failed test called front gives "failed front".
    const QRegularExpression row("<details class=\"test (\\w+)\"[^>]*><summary><span class=\"status \\w+\">\\w+</span> "
                                 "<span class=\"name\">([^<]*)</span>");
    for (auto match = row.globalMatch(QString::fromStdString(html)); match.hasNext();) {
        const auto found = match.next();
        rows << found.captured(1) + " " + found.captured(2);
    }
    return rows;
}

// Six scripts with eight results between them. The four passes are in a.js, the second test of
// b.js, d.js (a script without tests counts as one pass) and "e one"; the four failures are the
// first test of b.js, "front", "e two" and the syntax error of f.js. Changing a script here
// changes the counts the tests expect.
class MergeReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_scratch.Write("a.js", "test('passes', function () { print('from a'); });\n");
        m_scratch.Write("b.js", "test('fails', function () { throw new Error('b broke'); });\n"
                                "test('passes too', function () {});\n");
        m_scratch.Write("c.js", "var changed = false;\n"
                                "test('front', function () {\n"
                                "    if (changed) Viewer.SetBodyColor(1, 0.1, 0.2, 0.9);\n"
                                "    snapshot.image('front');\n"
                                "});\n");
        m_scratch.Write("d.js", "print('no tests here');\n");
        m_scratch.Write("e.js", "test('e one', function () {});\ntest('e two', function () { throw new Error('e'); });\n");
        m_scratch.Write("f.js", "syntax error here (\n");
        // The order matters: -u records the snapshot while changed is still false, and only then
        // is the script rewritten to recolour the body. Recording after the rewrite would make
        // "front" pass, and the reports would have no image failure to carry over.
        ASSERT_EQ(Kova({"-u", "c.js"}).exitCode, 0);
        QByteArray changed = QByteArray::fromStdString(m_scratch.Read("c.js"));
        m_scratch.Write("c.js", changed.replace("changed = false", "changed = true"));
    }

    // The fixed size keeps the images of separate runs comparable, and the working directory lets
    // scripts and reports be named relative to the scratch folder. The merge-reports calls use
    // RunKova directly and start in a folder of their own, so they need full paths.
    KovaRun Kova(const QStringList& arguments)
    {
        return RunKova(QStringList{"--size", "160x120"} + arguments, QByteArray(), m_scratch.Path("."));
    }

    const QStringList m_scripts{"a.js", "b.js", "c.js", "d.js", "e.js", "f.js"};
    ScratchDir m_scratch;
};

TEST_F(MergeReports, FourShardsMergeIntoTheReportsOfTheWholeSuite)
{
    const KovaRun whole = Kova(QStringList{"--junit", "whole.xml", "--html", "whole-report"} + m_scripts);
    ASSERT_EQ(whole.exitCode, 1) << whole.err;
    QStringList blobs;
    // Shard 4 holds d.js although e.js and f.js follow it in the list, so joining the blobs end to
    // end would not restore the order of the scripts.
    for (int shard = 1; shard <= 4; ++shard) {
        const QString blob = QStringLiteral("shard%1.blob").arg(shard);
        const KovaRun run = Kova(QStringList{"--shard", QStringLiteral("%1/4").arg(shard), "--blob", blob} + m_scripts);
        // Shard 4 is d.js alone, which passes.
        EXPECT_EQ(run.exitCode, shard == 4 ? 0 : 1) << run.err;
        blobs << m_scratch.Path(blob);
    }
    // The blobs alone suffice: the shards' results folders are gone.
    ASSERT_TRUE(QDir(m_scratch.Path("kova-results")).removeRecursively());

    // The blobs in any order: the scripts go back into the order they were given.
    std::reverse(blobs.begin(), blobs.end());
    const KovaRun merged = RunKova(QStringList{"merge-reports", "--junit", m_scratch.Path("merged.xml"), "--html",
                                               m_scratch.Path("merged-report")} +
                                   blobs);
    EXPECT_EQ(merged.exitCode, 1) << merged.err;
    EXPECT_EQ(merged.out, "merged 4 reports: 4 passed, 4 failed\n");
    EXPECT_EQ(merged.err, "");

    // Compares the whole text, so the order of suites, the messages and the counts must all match,
    // not just the totals checked below.
    EXPECT_EQ(WithoutTimes(m_scratch.Read("merged.xml")), WithoutTimes(m_scratch.Read("whole.xml")));
    const JUnitFile junit = ReadJUnitFile(m_scratch.Path("merged.xml"));
    ASSERT_TRUE(junit.read);
    ASSERT_EQ(junit.suites.size(), 6u);
    EXPECT_EQ(junit.suites[2].name, "c.js");
    EXPECT_EQ(junit.failures, 4);

    const std::string page = m_scratch.Read("merged-report/index.html");
    const QStringList rows = TestRows(page);
    EXPECT_EQ(rows, TestRows(m_scratch.Read("whole-report/index.html")));
    EXPECT_TRUE(rows.contains("failed front")) << rows.join("\n").toStdString();
    EXPECT_EQ(rows.size(), 8);
    QStringList images;
    const QRegularExpression image("src=\"images/([^\"]+)\"");
    for (auto match = image.globalMatch(QString::fromStdString(page)); match.hasNext();)
        images << match.next().captured(1);
    // The page may refer to one image several times; the count below is of different files.
    images.removeDuplicates();
    EXPECT_EQ(images.size(), 3) << page;
    for (const QString& name : images) {
        const QString path = m_scratch.Path("merged-report/images/" + name);
        // Checked apart from the content because Read returns an empty string for a file it cannot
        // open, so an image missing from both reports would compare as equal.
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_EQ(m_scratch.Read("merged-report/images/" + name), m_scratch.Read("whole-report/images/" + name))
            << name.toStdString();
    }
}

TEST_F(MergeReports, AFileThatIsNotABlobIsRefused)
{
    // Shard 1 of 2 is a.js, which passes. Its blob is a good one, which leaves the second file of
    // each row as the reason for the refusal.
    ASSERT_EQ(Kova({"--shard", "1/2", "--blob", "one.blob", "a.js", "b.js"}).exitCode, 0);
    const struct {
        const char* name;
        QString file;
        const char* cause;
    } cases[] = {
        {"a script", "a.js", "is not a results blob of kova-script: not JSON"},
        {"a JUnit file", "whole.xml", "is not a results blob of kova-script: not JSON"},
        {"missing", "nothing.blob", "cannot read results blob"},
        {"a folder", ".", "not a regular file (a directory)"},
    };
    // The table above holds only names, so writing this file before the loop is early enough.
    // Nothing creates nothing.blob.
    m_scratch.Write("whole.xml", "<?xml version=\"1.0\"?><testsuites/>\n");
    for (const auto& row : cases) {
        const QString file = m_scratch.Path(row.file);
        const KovaRun run = RunKova({"merge-reports", "--junit", m_scratch.Path("merged.xml"),
                                     m_scratch.Path("one.blob"), file});
        EXPECT_EQ(run.exitCode, 2) << row.name;
        EXPECT_NE(run.err.find(file.toStdString()), std::string::npos) << row.name << ": " << run.err;
        EXPECT_NE(run.err.find(row.cause), std::string::npos) << row.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << row.name;
        // The good blob comes first on the command line, yet no report may be written from it
        // alone. The rows share this path, so a file left by one row would fail the later ones
        // too.
        EXPECT_FALSE(QFile::exists(m_scratch.Path("merged.xml"))) << row.name;
    }
}

// A shard that could not start still writes its blob, saying why, so that the merged reports show
// it instead of the suite looking smaller.
TEST_F(MergeReports, AShardThatCannotStartIsMergedAsItsFailure)
{
    const KovaRun broken = Kova({"--shard", "1/2", "--blob", "one.blob", "--scene", "missing.obj", "a.js", "b.js"});
    EXPECT_EQ(broken.exitCode, 2);
    // Shard 2 of 2 is b.js, whose first test throws: an ordinary failing run with exit code 1,
    // unlike the 2 of the shard that could not start.
    ASSERT_EQ(Kova({"--shard", "2/2", "--blob", "two.blob", "a.js", "b.js"}).exitCode, 1);
    const KovaRun merged = RunKova({"merge-reports", "--junit", m_scratch.Path("merged.xml"), m_scratch.Path("one.blob"),
                                    m_scratch.Path("two.blob")});
    // Merging itself succeeded, so the exit code is the 1 of a suite with failures, not the 2 of a
    // refused blob.
    EXPECT_EQ(merged.exitCode, 1) << merged.err;
    const JUnitFile report = ReadJUnitFile(m_scratch.Path("merged.xml"));
    ASSERT_EQ(report.suites.size(), 2u);
    EXPECT_EQ(report.suites[0].name, "kova-script");
    // The number of cases is not asserted first, so at() is used: on an empty suite it throws,
    // which fails the test, where [] would be undefined behaviour.
    EXPECT_EQ(report.suites[0].cases.at(0).Kind(), "error");
    EXPECT_NE(report.suites[0].cases.at(0).Message().indexOf("cannot load scene 'missing.obj'"), -1);
    EXPECT_EQ(report.suites[1].name, "b.js");
}

} // namespace
