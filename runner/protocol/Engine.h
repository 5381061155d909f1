#pragma once
// The script engine's half of kova-script, in a library of its own (libKovaScriptEngine.so) that
// kova-script opens only when this process runs scripts itself: as a worker, with --in-process or
// -i, and for --list. A coordinator that hands its scripts to workers never loads it, nor the
// script engine (Qt Qml) it links.
//
//   return ScriptEngine().runWorker(options);

#include "Options.h"
#include "RunEvents.h"

#include <vector>

namespace KovaScript {

struct EngineEntryPoints {
    // Each returns the process's exit status, or throws Fatal.
    int (*runWorker)(const Options& options);
    // Tells events what the scripts do; the caller's reporters show and keep it.
    int (*runInProcess)(const Options& options, const std::vector<ScriptSource>& scripts, RunReporter& events);
    int (*listCommands)(const Options& options);
};

// Opens the engine library the first time, from its folder relative to kova-script's own file.
// Throws Fatal naming the library and the cause when it cannot.
const EngineEntryPoints& ScriptEngine();

} // namespace KovaScript

// The one symbol kova-script looks up in the engine library.
extern "C" const KovaScript::EngineEntryPoints* KovaScriptEngineEntryPoints();
