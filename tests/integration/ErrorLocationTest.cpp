// Where a script sees a failure of the host's functions come from: the line of its own call, not
// the runner's code the call passed through.

#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorLocation, AFailedCallNamesTheScriptsOwnLine)
{
    ScratchDir scratch;
    scratch.Write("where.js",
                  "function where(call) { try { call(); } catch (e) { print(e.fileName + ':' + e.lineNumber); } }\n"
                  "where(function () { Debug.CheckRendererReport(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });\n"
                  "test('inside a test', function () {\n"
                  "    where(function () { Viewer.SetCamera('x'); });\n"
                  "    where(function () { snapshot.value(); });\n"
                  "    where(function () { throw new Error('its own'); });\n"
                  "});\n");
    const KovaRun run = RunKova({"where.js"}, QByteArray(), scratch.Path("."));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(WithoutDurations(run.out), "file:where.js:2\nfile:where.js:4\nfile:where.js:5\nfile:where.js:6\n"
                                         "ok - where.js \u203a inside a test (ms)\n1 passed, 0 failed\n");
}

} // namespace
