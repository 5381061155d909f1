#pragma once
// Where in a script an error was thrown: the innermost frame of the script's own code (never the
// runner's start-up code), and the lines around it as a failure shows them.
//
//   not ok - w.js:2 › x: Expected 9 new Bodies, got 0
//         1 | test("x", function () {
//       > 2 |     Debug.CheckRendererReport(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
//         3 | });

#include <QJSValue>
#include <QString>

namespace KovaScript {

// The file name the engine gives the start-up code.
extern const QString StartupFileName;

// The line of the script that made the call an error came from; 0 when unknown.
int ScriptLine(const QJSValue& error);
// The innermost frame of the script's own code in an error's stack (its file as the engine names
// it, "file:check.js", and its line); false when there is none.
bool ScriptFrame(const QJSValue& error, QString& file, int& line);
// The engine's own lineNumber of an error; 0 when it has none.
int LineNumberProperty(const QJSValue& error);

// Lines line-1 to line+1 of the code, numbered, the given one marked with '>'; empty when the
// line is not in the code.
QString CodeFrame(const QString& code, int line);

} // namespace KovaScript
