// Calling a name that Debug, Viewer or snapshot lacks fails with what was meant, wherever the
// failure is reported (a test, the script's own code, interactive input); reading one stays as the
// language has it. Before, the engine's text named neither the object nor the command.

#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

namespace {

struct HintCase {
    const char* name;
    const char* script;         // written as s.js
    const char* failed;         // the FAILED lines, each ending in a line feed; empty when it passes
    const char* printed;        // a line the script prints, or empty
};

const HintCase HintCases[] = {
    {"a command spelled in the wrong case", "test('t', function () { Debug.TestRenderPerformance(); });\n",
     "FAILED s.js:1 \u203a t: Debug has no command 'TestRenderPerformance'; did you mean 'testRenderPerformance'?\n",
     ""},
    {"no command close enough", "test('t', function () { Debug.Xyz(); });\n",
     "FAILED s.js:1 \u203a t: Debug has no command 'Xyz'\n", ""},
    {"two commands as close", "test('t', function () { Debug.etRenderTimeReport(true); });\n",
     "FAILED s.js:1 \u203a t: Debug has no command 'etRenderTimeReport'; did you mean 'GetRenderTimeReport' or "
     "'SetRenderTimeReport'?\n",
     ""},
    {"a Viewer function", "test('t', function () { Viewer.Dispaly(); });\n",
     "FAILED s.js:1 \u203a t: Viewer has no function 'Dispaly'; did you mean 'Display'?\n", ""},
    {"a snapshot function", "test('t', function () { snapshot.Image('front'); });\n",
     "FAILED s.js:1 \u203a t: snapshot has no function 'Image'; did you mean 'image'?\n", ""},
    {"outside any test, as the script's own failure", "print('before');\nDebug.GetRendererReprot();\n",
     "FAILED s.js: Debug has no command 'GetRendererReprot'; did you mean 'GetRendererReport'? (s.js:2)\n", "before"},
    {"whatever the script made of Object.prototype.toString",
     "Object.prototype.toString = function () { return 'mine'; };\n"
     "test('t', function () { Debug.checkRendererReport(); });\n",
     "FAILED s.js:2 \u203a t: Debug has no command 'checkRendererReport'; did you mean 'CheckRendererReport'?\n", ""},
    // A command the script replaced by a value exists: the engine's own text says what is wrong.
    {"a command the script replaced", "Debug.HighlightEntity = 1;\ntest('t', function () { Debug.HighlightEntity(1, 0, 0); });\n",
     "FAILED s.js:2 \u203a t: TypeError: Property 'HighlightEntity' of object [object Debug] is not a function\n",
     ""},
    // The script's own catch sees the engine's error, which now names the object.
    {"a script's own catch", "try { Debug.Nope(); } catch (error) { print(error.message); }\n", "",
     "Property 'Nope' of object [object Debug] is not a function"},
    {"reading a missing name is undefined",
     "print(typeof Debug.Nope, Debug.Nope === undefined, 'Nope' in Debug, typeof Viewer.Nope, 'Nope' in snapshot,\n"
     "      Object.keys(snapshot).join(), String(Debug));\n",
     "", "undefined true false undefined false image,sceneGraph,counts,value,performance [object Debug]"},
};

TEST(CallHints, ACallToAMissingNameSaysWhatWasMeant)
{
    for (const HintCase& row : HintCases) {
        ScratchDir scratch;
        scratch.Write("s.js", row.script);
        for (const QStringList& way : {QStringList{}, QStringList{"--in-process"}}) {
            SCOPED_TRACE(std::string(row.name) + " " + way.join(' ').toStdString());
            const KovaRun run = RunKova(way + QStringList{"s.js"}, QByteArray(), scratch.Path("."));
            const bool passes = std::string(row.failed).empty();
            EXPECT_EQ(run.exitCode, passes ? 0 : 1) << run.out << run.err;
            std::string failed;
            for (const QString& line : Lines(run.out)) {
                if (line.startsWith("FAILED "))
                    failed += line.toStdString() + "\n";
            }
            EXPECT_EQ(failed, row.failed) << run.out;
            if (*row.printed != '\0') {
                EXPECT_TRUE(Lines(run.out).contains(QString::fromUtf8(row.printed))) << run.out;
            }
        }
    }
}

TEST(CallHints, InteractiveInputSaysWhatWasMeant)
{
    const KovaRun run = RunKova({"-i"}, "Debug.TestRenderPerformance()\ntypeof Debug.Nope\nViewer.open()\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "<stdin>:1: Debug has no command 'TestRenderPerformance'; did you mean 'testRenderPerformance'?\n"
                       "<stdin>:3: Viewer has no function 'open'; did you mean 'Open'?\n");
    EXPECT_EQ(run.out, "\"undefined\"\n"
                       "not ok - <stdin>: Viewer has no function 'open'; did you mean 'Open'?\n"
                       "0 passed, 1 failed\n"
                       "FAILED <stdin>: Viewer has no function 'open'; did you mean 'Open'?\n");
}

} // namespace
