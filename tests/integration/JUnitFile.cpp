/*
 * Reads a JUnit results file through two outside programs, so that the tests judge it as other
 * tools would. xmllint first checks that the XML is well formed, then a Python script prints
 * junitparser's view of it as JSON, which is copied into the plain structs. A failure on the way
 * is reported as a test failure and ends the reading early, with the read flag not set here. After
 * a full reading, the declared counts and times are checked against the cases they sum up.
 */
#include "JUnitFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Prints the file as junitparser sees it, as JSON. junitparser knows no <flakyFailure>; those
// are read from the underlying element.
const char* const ReaderScript = R"PY(
import json, sys
from junitparser import JUnitXml, TestSuite
xml = JUnitXml.fromfile(sys.argv[1])
suites = [xml] if isinstance(xml, TestSuite) else list(xml)
def result(element, kind):
    return {"kind": kind, "message": element.get("message") or "", "type": element.get("type") or "",
            "text": element.text or ""}
out = {"tests": xml.tests, "failures": xml.failures, "errors": xml.errors, "skipped": xml.skipped,
       "time": xml.time, "suites": []}
for suite in suites:
    entry = {"name": suite.name, "tests": suite.tests, "failures": suite.failures, "errors": suite.errors,
             "skipped": suite.skipped, "time": suite.time, "cases": []}
    for case in suite:
        entry["cases"].append({
            "name": case.name, "classname": case.classname, "time": case.time,
            "results": [result(r._elem, r._tag) for r in case.result],
            "flaky": [result(e, "flakyFailure") for e in case._elem if e.tag == "flakyFailure"]})
    out["suites"].append(entry)
print(json.dumps(out))
)PY";

// Runs a program to its end and hands back its standard output. A false result has already been
// reported as a test failure, so callers just return.
bool RunTool(const QString& program, const QStringList& arguments, QByteArray& out)
{
    QProcess process;
    process.start(program, arguments);
    // This is also false when the program could not be started, for instance because it is not
    // installed.
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return false;
    }
    out = process.readAllStandardOutput();
    // The exit status is tested first, as the exit code means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << " failed:\n"
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// The values follow the field order of JUnitResult. A key that is absent becomes an empty string.
std::vector<JUnitResult> Results(const QJsonArray& array)
{
    std::vector<JUnitResult> results;
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        results.push_back({object["kind"].toString(), object["message"].toString(), object["type"].toString(),
                           object["text"].toString()});
    }
    return results;
}

// A case adds at most one, by its Kind(), however many results it holds.
int Count(const JUnitSuite& suite, const QString& kind)
{
    int count = 0;
    for (const JUnitCase& test : suite.cases)
        count += test.Kind() == kind ? 1 : 0;
    return count;
}

// Checks two levels: each suite's declared numbers against its own cases, then the file's numbers
// against the sums of what the suites declare.
void ExpectConsistent(const JUnitFile& file)
{
    int tests = 0;
    int failures = 0;
    int errors = 0;
    int skipped = 0;
    double time = 0;
    for (const JUnitSuite& suite : file.suites) {
        SCOPED_TRACE("suite " + suite.name.toStdString());
        EXPECT_EQ(suite.tests, static_cast<int>(suite.cases.size()));
        EXPECT_EQ(suite.failures, Count(suite, "failure"));
        EXPECT_EQ(suite.errors, Count(suite, "error"));
        EXPECT_EQ(suite.skipped, Count(suite, "skipped"));
        double sum = 0;
        for (const JUnitCase& test : suite.cases)
            sum += test.time;
        // Allows 0.0005 for each case and once more for the suite's own total, the rounding error
        // of times written with three decimals. Three cases give a tolerance of 0.002.
        EXPECT_NEAR(suite.time, sum, 0.0005 * (suite.cases.size() + 1));
        tests += suite.tests;
        failures += suite.failures;
        errors += suite.errors;
        skipped += suite.skipped;
        time += suite.time;
    }
    EXPECT_EQ(file.tests, tests);
    EXPECT_EQ(file.failures, failures);
    EXPECT_EQ(file.errors, errors);
    EXPECT_EQ(file.skipped, skipped);
    // The same allowance, counted in suites: two of them give 0.0015.
    EXPECT_NEAR(file.time, time, 0.0005 * (file.suites.size() + 1));
}

} // namespace

JUnitFile ReadJUnitFile(const QString& path)
{
    JUnitFile file;
    QByteArray out;
    // Malformed XML is caught here, with xmllint's own message, before junitparser sees the file.
    // The output is not used, and the next run overwrites it.
    if (!RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}, out))
        return file;
    // The path after the script becomes sys.argv[1]. The interpreter is named in full, so
    // junitparser has to be installed for that one.
    if (!RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(ReaderScript), path}, out))
        return file;
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(out, &error).object();
    if (error.error != QJsonParseError::NoError) {
        ADD_FAILURE() << "junitparser's reading is not JSON: " << error.errorString().toStdString();
        return file;
    }
    // Set before the consistency check, so it tells that the file could be read, not that its
    // numbers agree.
    file.read = true;
    // A value that is absent or not a number becomes -1, which no real count can be, so it is not
    // mistaken for a true zero.
    file.tests = root["tests"].toInt(-1);
    file.failures = root["failures"].toInt(-1);
    file.errors = root["errors"].toInt(-1);
    file.skipped = root["skipped"].toInt(-1);
    file.time = root["time"].toDouble(-1);
    for (const QJsonValue& suiteValue : root["suites"].toArray()) {
        const QJsonObject suiteObject = suiteValue.toObject();
        JUnitSuite suite{suiteObject["name"].toString(), suiteObject["tests"].toInt(-1),
                         suiteObject["failures"].toInt(-1), suiteObject["errors"].toInt(-1),
                         suiteObject["skipped"].toInt(-1), suiteObject["time"].toDouble(-1), {}};
        for (const QJsonValue& caseValue : suiteObject["cases"].toArray()) {
            const QJsonObject caseObject = caseValue.toObject();
            // Flaky failures stay apart from the results.
            suite.cases.push_back({caseObject["name"].toString(), caseObject["classname"].toString(),
                                   caseObject["time"].toDouble(-1), Results(caseObject["results"].toArray()),
                                   Results(caseObject["flaky"].toArray())});
        }
        // The suite is copied in, so this has to follow the loop that fills its cases.
        file.suites.push_back(suite);
    }
    ExpectConsistent(file);
    return file;
}
