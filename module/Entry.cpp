/*
 * Builds the Debug module around its registration callback and initialises it before handing it
 * over, so the caller shares ownership of a module that has been through Initialize.
 */
#include "module/Entry.h"

#include <string>

#ifdef _WIN32
#include <windows.h>

BOOL APIENTRY DllMain(HMODULE module, DWORD reason, LPVOID)
{
    // Thread notifications are turned off because this function acts only on process attach.
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(module);
    return TRUE;
}
#endif

std::shared_ptr<ZELStrongModule> CreateAndInitDebugScriptStrongCommands()
{
    const std::string name = "Debug_ScriptStrongCommands";
    const std::wstring description = L"Debug_ScriptStrongCommands module";
    const std::string scriptNamespace = "Debug";
    std::shared_ptr<ZELStrongModule> module(new ZELStrongModule(
        name, description, scriptNamespace, &Kova::DebugScriptCommands::InitDebugScriptStrongCommands, nullptr));
    module->Initialize();
    return module;
}

int TALVEN_QRX2_INTERNAL_DebugScriptStrongCommands()
{
    return 1;
}
