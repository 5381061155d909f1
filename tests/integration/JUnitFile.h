#pragma once
// Reads a JUnit file back the way CI tools do: xmllint --noout must accept it, and Debian's
// junitparser (run with /usr/bin/python3, which sees Debian's modules) must parse it. Any problem
// fails the calling test.
//
//   const JUnitFile report = ReadJUnitFile(path);
//   EXPECT_EQ(report.suites[0].cases[1].kind, "failure");

#include <QString>

#include <ostream>
#include <vector>

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

struct JUnitResult {
    QString kind;       // "failure", "error" or "skipped"
    QString message;
    QString type;
    QString text;
};

struct JUnitCase {
    QString name;
    QString classname;
    double time = 0;
    std::vector<JUnitResult> results;       // empty: passed
    std::vector<JUnitResult> flakyFailures;

    QString Kind() const { return results.empty() ? QStringLiteral("passed") : results[0].kind; }
    QString Message() const { return results.empty() ? QString() : results[0].message; }
};

struct JUnitSuite {
    QString name;
    int tests = -1;
    int failures = -1;
    int errors = -1;
    int skipped = -1;
    double time = -1;
    std::vector<JUnitCase> cases;
};

struct JUnitFile {
    bool read = false;
    int tests = -1;
    int failures = -1;
    int errors = -1;
    int skipped = -1;
    double time = -1;
    std::vector<JUnitSuite> suites;
};

// Also checks what must hold in every file: each count attribute equals the cases of that kind,
// and each suite's time is the sum of its cases' times (within the rounding of the figures).
JUnitFile ReadJUnitFile(const QString& path);
