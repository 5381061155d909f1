/*
 * Walks a table of factory pairs and registers each command with the module, then its options form
 * if the command reports optional properties. Register gets a live object together with the
 * factory for making more; the objects built here last only for one pass of the loop.
 */
#include "module/Registration.h"

#include "module/Entry.h"
#include "module/Factories.h"

#include "ZELCommandsInfra/CommandOptionsConstructor.h"

#include <iterator>

namespace Kova::DebugScriptCommands {

// These stand outside the unnamed namespace below: inside it they would have internal linkage and
// not match the definitions in the commands' own source files.
KOVA_DECLARE_COMMAND_FACTORIES(CheckCameraPosition);
KOVA_DECLARE_COMMAND_FACTORIES(SetRendererReportMode);
KOVA_DECLARE_COMMAND_FACTORIES(ClearRenderReport);
KOVA_DECLARE_COMMAND_FACTORIES(CompareSceneGraphReport);
KOVA_DECLARE_COMMAND_FACTORIES(GetSceneGraphReport);
KOVA_DECLARE_COMMAND_FACTORIES(GetRendererReport);
KOVA_DECLARE_COMMAND_FACTORIES(CheckRendererReport);
KOVA_DECLARE_COMMAND_FACTORIES(HighlightEntity);
KOVA_DECLARE_COMMAND_FACTORIES(TestRenderPerformance);
KOVA_DECLARE_COMMAND_FACTORIES(SetEnableTreeView);
KOVA_DECLARE_COMMAND_FACTORIES(GetRenderTimeReport);
KOVA_DECLARE_COMMAND_FACTORIES(SetRenderTimeReport);

namespace {

// The registration order is part of the module's contract with its hosts.
const CommandRow kCommands[] = {
    {&CreateCheckCameraPosition, &CreateCheckCameraPositionOptions},
    {&CreateSetRendererReportMode, &CreateSetRendererReportModeOptions},
    {&CreateClearRenderReport, &CreateClearRenderReportOptions},
    {&CreateCompareSceneGraphReport, &CreateCompareSceneGraphReportOptions},
    {&CreateGetSceneGraphReport, &CreateGetSceneGraphReportOptions},
    {&CreateGetRendererReport, &CreateGetRendererReportOptions},
    {&CreateCheckRendererReport, &CreateCheckRendererReportOptions},
    {&CreateHighlightEntity, &CreateHighlightEntityOptions},
    {&CreateTestRenderPerformance, &CreateTestRenderPerformanceOptions},
    {&CreateSetEnableTreeView, &CreateSetEnableTreeViewOptions},
    {&CreateGetRenderTimeReport, &CreateGetRenderTimeReportOptions},
    {&CreateSetRenderTimeReport, &CreateSetRenderTimeReportOptions},
};

} // namespace

void RegisterCommands(ZELStrongModule& module, const CommandRow* rows, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const CommandRow& row = rows[i];
        std::shared_ptr<CommandBase> prototype = row.create();
        // The prototype is released at the end of this pass, so the reference must not be used
        // after that; the factory pointer stays valid.
        module.Register(*prototype, row.create);
        // A row thus makes one or two Register calls, the command before its options form: twelve
        // rows give between 12 and 24.
        if (prototype->GetReflectionInfo().ContainsOptionalProperties()) {
            // The options form wraps a second command, so the prototype is left as it was.
            std::shared_ptr<CommandBase> instance = row.create();
            {
                // The inner scope destroys the wrapper before the command it was built on is
                // reset.
                const CommandOptionsConstructor options(instance);
                module.Register(options, row.createOptions);
            }
            instance.reset();
        }
        prototype.reset();
    }
}

void InitDebugScriptStrongCommands(ZELStrongModule& module)
{
    // The count comes from the table itself, so an added row is registered without another change
    // here.
    RegisterCommands(module, kCommands, std::size(kCommands));
}

} // namespace Kova::DebugScriptCommands
