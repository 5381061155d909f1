#pragma once
// Loading the plug-ins and running one script in a fresh script environment: the work a worker
// does (and the in-process loop, which does the same in one process).

#include "Fatal.h"
#include "Options.h"
#include "ScriptEnvironment.h"
#include "TestResults.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <functional>
#include <vector>

namespace KovaScript {

// Loads the --plugin libraries, or the Debug plug-in found beside kova-script. Throws Fatal.
void LoadPlugins(CommandRuntime& runtime, const Options& options);

SceneSettings SceneSettingsOf(const Options& options);

// Opens the scene once, as every script will. Throws Fatal naming the scene and the cause.
void CheckScene(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces, const SceneSettings& scene);

// Runs the script in a fresh environment on the scene and collects its tests. A script without
// test() calls is one test; an error thrown outside any test is one more failed test, named after
// the script, shown on standard output ("not ok - SCRIPT: message (SCRIPT:LINE)") and on
// standard error ("SCRIPT:LINE: message"). prepare, if given, runs on the environment first.
ScriptResult RunScriptInFreshEnvironment(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                         const SceneSettings& scene, const ScriptSource& script,
                                         const std::function<void(ScriptEnvironment&)>& prepare = {});

} // namespace KovaScript
