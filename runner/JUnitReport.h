#pragma once
// The results as JUnit XML: one <testsuite> per script, one <testcase> per test (a script
// without tests is one test case named after the script), a <failure> for each failed one.

#include "TestResults.h"

#include <QString>

#include <vector>

namespace KovaScript {

// Returns false, with the reason in error, when the file cannot be written.
bool WriteJUnitReport(const QString& path, const std::vector<ScriptResult>& scripts, QString& error);

} // namespace KovaScript
