#pragma once
// Marks the plug-in's two exported functions. Everything else is hidden (and the linker's
// version script keeps it so on Linux).

#ifdef _WIN32
#define KOVA_DEBUG_EXPORT __declspec(dllexport)
#else
#define KOVA_DEBUG_EXPORT __attribute__((visibility("default")))
#endif
