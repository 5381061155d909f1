#pragma once
// What a run of scripts produced: one entry per test() call, or one per script without tests.

#include <QString>

#include <vector>

namespace KovaScript {

struct TestResult {
    QString name;
    bool passed = false;
    QString message;       // why it failed; empty when it passed
    double seconds = 0;
};

struct ScriptResult {
    QString name;
    std::vector<TestResult> tests;
    double seconds = 0;

    bool Passed() const
    {
        for (const TestResult& test : tests)
            if (!test.passed)
                return false;
        return true;
    }
};

} // namespace KovaScript
