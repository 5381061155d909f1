#pragma once
// The results as JUnit XML: one <testsuite> per script, one <testcase> per test (a script
// without tests is one test case named after the script), with a <failure> for each failed test,
// an <error> for one cut short by its worker, <skipped> for one that never ran and a
// <flakyFailure> for each failed attempt of a test that passed on a retry.

#include "TestResults.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace KovaScript {

QByteArray JUnitDocument(const std::vector<ScriptResult>& scripts);

// Writes the document through a temporary file renamed into place, so that a reader never sees
// half of it. Returns false, with the reason in error, when the file cannot be written.
bool WriteJUnitReport(const QString& path, const std::vector<ScriptResult>& scripts, QString& error);

// Whether the file can be written, found out before any script runs; never touches the target.
bool CanWriteJUnitReport(const QString& path, QString& error);

// The one suite of a run that stopped before any script ran: its testcase's <error> gives why.
ScriptResult StartFailureResult(const QString& reason);

} // namespace KovaScript
