#pragma once
// Loading the plug-ins and running one script in a fresh script environment: the work a worker
// does (and the in-process loop, which does the same in one process).

#include "Fatal.h"
#include "Options.h"
#include "ScriptEnvironment.h"
#include "TestResults.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <functional>
#include <memory>
#include <vector>

namespace KovaScript {

// Loads the --plugin libraries, or the Debug plug-in found beside kova-script. Throws Fatal.
void LoadPlugins(CommandRuntime& runtime, const Options& options);

SceneSettings SceneSettingsOf(const Options& options);

// What the snapshot checks of the script at `scriptPath` (empty for -e code) go by.
SnapshotSettings SnapshotSettingsOf(const Options& options, const QString& scriptPath);

// The tests the options select. CheckSelection throws Fatal naming an option whose expression is
// not an ECMAScript regular expression, before any script runs.
TestSelection SelectionOf(const Options& options);
void CheckSelection(const Options& options);

// Opens the scene once, as every script will, and keeps the environment for the first script, so
// that checking the scene costs no load of its own. Throws Fatal naming the scene and the cause.
std::unique_ptr<ScriptEnvironment> CheckScene(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                              const SceneSettings& scene);
// The same for a worker that is not the one checking: null when the scene does not open, which
// its first script then finds out for itself.
std::unique_ptr<ScriptEnvironment> OpenSceneForFirstScript(CommandRuntime& runtime,
                                                           const std::vector<NamespaceInfo>& namespaces,
                                                           const SceneSettings& scene);

// Runs the script in a fresh environment on the scene (the one given, if it is not null: one
// opened by CheckScene or OpenSceneForFirstScript that no script has used) and collects its tests, telling the observer of
// each. A script without test() calls is one test when it calls a command, a Viewer or a
// snapshot function or print, and its name is selected (otherwise that test is skipped: an empty script
// runs no test); an error thrown outside any test is one more
// failed test, named after the script ("SCRIPT: message (SCRIPT:LINE)"), also shown on standard
// error ("SCRIPT:LINE: message"); the observer is told of that test with ofScript set. prepare,
// if given, runs on the environment first.
ScriptResult RunScriptInFreshEnvironment(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                         const SceneSettings& scene, const TestSelection& selection,
                                         const ScriptSource& script, const TestObserver& observer,
                                         const std::function<void(ScriptEnvironment&)>& prepare = {},
                                         std::unique_ptr<ScriptEnvironment> opened = nullptr);

} // namespace KovaScript
