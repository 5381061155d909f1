// Every command's declaration as a script host sees it: name, description, each input's name,
// type, requirement and description in declaration order, the positional order, the return
// value, and the size the command reports of itself.

#include "commands/CheckCameraPosition.h"
#include "commands/CheckRendererReport.h"
#include "commands/ClearRenderReport.h"
#include "commands/CompareSceneGraphReport.h"
#include "commands/GetRenderTimeReport.h"
#include "commands/GetRendererReport.h"
#include "commands/GetSceneGraphReport.h"
#include "commands/HighlightEntity.h"
#include "commands/SetEnableTreeView.h"
#include "commands/SetRenderTimeReport.h"
#include "commands/SetRendererReportMode.h"
#include "commands/TestRenderPerformance.h"
#include "module/Entry.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Kova::DebugScriptCommands;

namespace {

// One expected input. The type is the name the framework reports as a string, not a C++ type.
struct Input {
    const char* name;
    const char* type;
    bool required;
    const wchar_t* description;
};

// One command's expected declaration. The inputs follow declaration order and the positions follow
// the order of positional arguments; the two are kept apart because they can differ.
struct Declared {
    const char* name;
    // Filled with sizeof, so it follows whatever layout the building compiler uses, unlike the
    // hand-counted figure below.
    std::size_t size;
    // The same on a 64-bit Linux host, counted by hand: the 144 bytes of CommandBase, then the
    // command's data members with their padding (double 8, int 4, bool 1, std::wstring 32,
    // std::vector 24; the object rounded up to 8).
    std::size_t lp64Size;
    const wchar_t* description;
    std::vector<Input> inputs;
    std::vector<std::string> positions;
    const char* returnType; // null when the command returns nothing
    const wchar_t* returnDescription;
};

// Builds a list of required double inputs from name and description pairs. Only the pointers are
// stored, so callers must pass strings that outlive the table, as literals do.
std::vector<Input> Doubles(std::initializer_list<std::pair<const char*, const wchar_t*>> names)
{
    std::vector<Input> inputs;
    for (const auto& [name, description] : names)
        inputs.push_back({name, "double", true, description});
    return inputs;
}

// This order differs from the declaration order in kCounterInputs: the fifth position is
// deletedBodies, while the fifth declared input is unchangedBodies. Sorting one list to match the
// other would break the check. Both lists must stay above kCommands, which copies them during
// initialization, and objects at namespace scope in one source file are initialized in the order
// of their definitions.
const std::vector<std::string> kCounterPositions = {
    "newBodies",       "newFaces",       "newEdges",       "newVertices",       "deletedBodies",   "deletedFaces",
    "deletedEdges",    "deletedVertices", "unchangedBodies", "unchangedFaces", "unchangedEdges", "unchangedVertices"};

// The descriptions are compared character for character, so their spelling and capitals have to
// equal the command's own strings exactly.
const std::vector<Input> kCounterInputs = {
    {"newBodies", "int", true, L"Expected number of new bodies renderered"},
    {"newFaces", "int", true, L"Expected number of new faces renderered"},
    {"newEdges", "int", true, L"Expected number of new edges renderered"},
    {"newVertices", "int", true, L"Expected number of new vertices renderered"},
    {"unchangedBodies", "int", true, L"Expected number of unChanged bodies renderered"},
    {"unchangedFaces", "int", true, L"Expected number of unChanged faces renderered"},
    {"unchangedEdges", "int", true, L"Expected number of unChanged edges renderered"},
    {"unchangedVertices", "int", true, L"Expected number of unChanged vertices renderered"},
    {"deletedBodies", "int", true, L"Expected number of deleted bodies renderered"},
    {"deletedFaces", "int", true, L"Expected number of deleted faces renderered"},
    {"deletedEdges", "int", true, L"Expected number of deleted edges renderered"},
    {"deletedVertices", "int", true, L"Expected number of deleted vertices renderered"},
};

// Rows must stand in the order in which the runtime lists the commands, because the test pairs
// them by index. The last size figure is a sum of the base and the members: CheckRendererReport
// has twelve ints, 48 bytes, and a final 8 for a bool with its padding, giving 144 + 48 + 8 = 200.
// In HighlightEntity three ints take 12 bytes and the bool with padding fills 4 more, giving 160.
// A new data member in a command changes its figure here.
const Declared kCommands[] = {
    {"CheckCameraPosition", sizeof(CheckCameraPosition), 144 + 9 * 8 + 8, L"Checks the camera position against an input position",
     Doubles({{"positionX", L"The x coordinate of the position vector"},
              {"positionY", L"The y coordinate of the position vector"},
              {"positionZ", L"The z coordinate of the position vector"},
              {"targetX", L"The x coordinate of the target vector"},
              {"targetY", L"The y coordinate of the target vector"},
              {"targetZ", L"The z coordinate of the target vector"},
              {"upX", L"The x coordinate of the up vector"},
              {"upY", L"The y coordinate of the up vector"},
              {"upZ", L"The z coordinate of the up vector"}}),
     {"positionX", "positionY", "positionZ", "targetX", "targetY", "targetZ", "upX", "upY", "upZ"}, "bool",
     L"Whether or not the positions match"},
    {"SetRendererReportMode", sizeof(SetRendererReportMode), 144 + 8, L"Turns renderer report on or off",
     {{"on", "bool", true, L"Boolean, true indicates on"}}, {"on"}, "bool", L"current state true/false."},
    {"ClearRenderReport", sizeof(ClearRenderReport), 144 + 32, L"Clears the rendering report", {}, {}, "string",
     L"A success message."},
    {"CompareSceneGraphReport", sizeof(CompareSceneGraphReport), 144 + 2 * 32 + 8,
     L"Returns a string stating the difference between two string files.",
     {{"basefile", "string", true, L"The base file to compare with."},
      {"highlightedfile", "string", true, L"The target file to compare with."}},
     {"basefile", "highlightedfile"}, "bool", L"Success or Failure."},
    {"GetSceneGraphReport", sizeof(GetSceneGraphReport), 144 + 2 * 32,
     L"Returns an XML Report describing the scene graph. You can also specify the path to save the XML report to.",
     {{"Filepath", "string", false, L"The filepath to save the XML report to"}}, {"Filepath"}, "string",
     L"XML report"},
    {"GetRendererReport", sizeof(GetRendererReport), 144 + 24, L"Gets a rendering report", {}, {}, "int[]", L"The report."},
    {"CheckRendererReport", sizeof(CheckRendererReport), 144 + 12 * 4 + 8,
     L"Compare contents of renderer report with input, error if any difference.", kCounterInputs, kCounterPositions,
     "bool", L"Check is ok."},
    {"HighlightEntity", sizeof(HighlightEntity), 144 + 3 * 4 + 4, L"Highlights an entity",
     {{"bodyID", "int", true, L"The body ID"},
      {"dimension", "int", true, L"The dimension"},
      {"cellID", "int", true, L"The cell ID"}},
     {"bodyID", "dimension", "cellID"}, "bool", L"success/failure."},
    {"testRenderPerformance", sizeof(TestRenderPerformance), 144 + 8, L"Tests rendering performance and measures FPS", {}, {},
     "double", L"The FPS during the test."},
    {"SetEnableTreeView", sizeof(SetEnableTreeView), 144 + 8,
     L"Turns tree view rendering on or off. The default value is on.",
     {{"on", "bool", true, L"Boolean, true indicates on"}}, {"on"}, "bool", L"current state true/false."},
    {"GetRenderTimeReport", sizeof(GetRenderTimeReport), 144 + 32, L"Gets a report about render timing", {}, {}, "string",
     L"The report."},
    {"SetRenderTimeReport", sizeof(SetRenderTimeReport), 144 + 8, L"Turns render time reporting on or off",
     {{"on", "bool", true, L"Boolean, true indicates on"}}, {"on"}, nullptr, nullptr},
};

// Compares two views of the same module: the information the runtime lists for each command, and
// an instance made by the module's own factory. A new command needs a row in kCommands, or the
// count check stops the test before any row is compared.
TEST(CommandDeclarationsTest, EveryCommandDeclaresItselfAsWritten)
{
    CommandRuntime runtime;
    // The module is kept after being added to the runtime because its factories are looked up
    // again in the loop.
    const auto module = CreateAndInitDebugScriptStrongCommands();
    runtime.AddModule(module);
    const std::vector<NamespaceInfo> namespaces = runtime.List();
    // This must stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(namespaces.size(), 1u);
    const std::vector<CommandInfo>& commands = namespaces[0].commands;
    // Equal counts are required before the loop, which uses one index for both lists.
    ASSERT_EQ(commands.size(), std::size(kCommands));

    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Declared& expected = kCommands[i];
        const CommandInfo& command = commands[i];
        // Adds the command's name to each failure reported in this pass of the loop, so the checks
        // below need not print it themselves.
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(command.name, expected.name);
        EXPECT_EQ(command.description, expected.description);
        // A differing input count ends the test here, because the inner loop indexes the command's
        // inputs by the expected count.
        ASSERT_EQ(command.inputs.size(), expected.inputs.size());
        for (std::size_t p = 0; p < expected.inputs.size(); ++p) {
            EXPECT_EQ(command.inputs[p].name, expected.inputs[p].name);
            EXPECT_EQ(command.inputs[p].typeName, expected.inputs[p].type) << expected.inputs[p].name;
            EXPECT_TRUE(command.inputs[p].isInput);
            EXPECT_EQ(command.inputs[p].isRequired, expected.inputs[p].required) << expected.inputs[p].name;
            EXPECT_EQ(command.inputs[p].description, expected.inputs[p].description) << expected.inputs[p].name;
        }
        // Checks the positional order separately from the declaration order verified in the loop
        // above.
        EXPECT_EQ(command.argumentOrder, expected.positions);
        EXPECT_EQ(command.hasReturnValue, expected.returnType != nullptr);
        // For a command without a return value the expected type and description are null
        // pointers, so they must not be compared as strings.
        if (expected.returnType != nullptr) {
            // The return value has the same fixed name for each command that has one, so the table
            // does not carry it.
            EXPECT_EQ(command.returnValue.name, "returnValue");
            EXPECT_EQ(command.returnValue.typeName, expected.returnType);
            EXPECT_FALSE(command.returnValue.isInput);
            EXPECT_TRUE(command.returnValue.isRequired);
            EXPECT_EQ(command.returnValue.description, expected.returnDescription);
        }
        // The options form belongs to a command with an optional input, and Filepath of
        // GetSceneGraphReport is the only input in the table marked as not required. Making
        // another input optional means changing this line too.
        EXPECT_EQ(command.hasOptionsForm, std::string(expected.name) == "GetSceneGraphReport");

        // The size a command reports is that of its own class.
        const auto made = module->FindFactory(expected.name)();
        EXPECT_EQ(made->SizeOf(), expected.size);
        // The hand-counted sizes assume 8-byte pointers and a 32-byte std::wstring. With other
        // layouts only the sizeof comparison above applies.
        if (sizeof(void*) == 8 && sizeof(std::wstring) == 32) {
            EXPECT_EQ(made->SizeOf(), expected.lp64Size);
        }
        // The instance itself must report the same name under which its factory was found.
        EXPECT_EQ(made->CommandName(), expected.name);
    }
}

} // namespace
