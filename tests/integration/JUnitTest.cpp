// --junit: the results as JUnit XML that a reader accepts, one suite per script.

#include "KovaScriptProcess.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

struct Case {
    QString name;
    QString classname;
    bool failed = false;
    QString failureMessage;
};

struct Suite {
    QString name;
    int tests = 0;
    int failures = 0;
    std::vector<Case> cases;
};

struct Report {
    int tests = -1;
    int failures = -1;
    std::vector<Suite> suites;
};

// Parses the file as a JUnit reader would; any XML error fails the test.
Report ReadJUnit(const QString& path)
{
    Report report;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (!xml.readNext() || !xml.isStartElement())
            continue;
        const auto attribute = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
        if (xml.name() == QLatin1String("testsuites")) {
            report.tests = attribute("tests").toInt();
            report.failures = attribute("failures").toInt();
        } else if (xml.name() == QLatin1String("testsuite")) {
            report.suites.push_back({attribute("name"), attribute("tests").toInt(), attribute("failures").toInt(), {}});
        } else if (xml.name() == QLatin1String("testcase")) {
            EXPECT_FALSE(report.suites.empty());
            if (!report.suites.empty())
                report.suites.back().cases.push_back({attribute("name"), attribute("classname"), false, QString()});
        } else if (xml.name() == QLatin1String("failure")) {
            EXPECT_FALSE(report.suites.empty() || report.suites.back().cases.empty());
            if (!report.suites.empty() && !report.suites.back().cases.empty()) {
                report.suites.back().cases.back().failed = true;
                report.suites.back().cases.back().failureMessage = attribute("message");
            }
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    return report;
}

TEST(JUnit, OneSuitePerScriptWithEveryTestAndFailure)
{
    ScratchDir scratch;
    const QString withTests = scratch.Write(
        "with-tests.js",
        "test('passes', function () {});\n"
        "test('markup <a href=\"x\">&amp;</a> \\'quoted\\'', function () {\n"
        "    throw new Error('expected <1> & got \"2\"\\nsecond line\\u0001');\n"
        "});\n");
    const QString withoutTests = scratch.Write("without-tests.js", "print('plain');\n");
    const QString uncaught = scratch.Write("uncaught.js", "test('runs', function () {});\nnope();\n");
    const QString junit = scratch.Path("results.xml");

    const KovaRun run = RunKova({"--junit", junit, withTests, withoutTests, uncaught});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.out).last().toStdString(), "3 passed, 2 failed");

    const Report report = ReadJUnit(junit);
    EXPECT_EQ(report.tests, 5);
    EXPECT_EQ(report.failures, 2);
    ASSERT_EQ(report.suites.size(), 3u);

    const Suite& first = report.suites[0];
    EXPECT_EQ(first.name, withTests);
    EXPECT_EQ(first.tests, 2);
    EXPECT_EQ(first.failures, 1);
    ASSERT_EQ(first.cases.size(), 2u);
    EXPECT_EQ(first.cases[0].name, "passes");
    EXPECT_EQ(first.cases[0].classname, withTests);
    EXPECT_FALSE(first.cases[0].failed);
    EXPECT_EQ(first.cases[1].name, "markup <a href=\"x\">&amp;</a> 'quoted'");
    EXPECT_TRUE(first.cases[1].failed);
    // A control character has no place in XML; it arrives as a replacement character.
    EXPECT_EQ(first.cases[1].failureMessage, QString::fromUtf8("expected <1> & got \"2\"\nsecond line\xEF\xBF\xBD"));

    const Suite& second = report.suites[1];
    EXPECT_EQ(second.name, withoutTests);
    ASSERT_EQ(second.cases.size(), 1u);
    EXPECT_EQ(second.cases[0].name, withoutTests);
    EXPECT_FALSE(second.cases[0].failed);

    const Suite& third = report.suites[2];
    ASSERT_EQ(third.cases.size(), 2u);
    EXPECT_EQ(third.cases[0].name, "runs");
    EXPECT_FALSE(third.cases[0].failed);
    EXPECT_EQ(third.cases[1].name, uncaught);
    EXPECT_TRUE(third.cases[1].failed);
    EXPECT_EQ(third.cases[1].failureMessage, "ReferenceError: nope is not defined (" + uncaught + ":2)");
}

TEST(JUnit, UnwritableReportIsAStartFailure)
{
    const KovaRun run = RunKova({"--junit", "/nonexistent/folder/results.xml", "-e", "print('not run')"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err).size(), 1);
    EXPECT_NE(run.err.find("/nonexistent/folder/results.xml"), std::string::npos) << run.err;
}

} // namespace
