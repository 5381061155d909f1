#include "GlApi.h"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace KovaViewer {

namespace {

struct LoadedApi {
    GlApi api;
    std::string error;  // empty when every entry was found
};

std::string RendererLibrary()
{
    const char* chosen = std::getenv("KOVA_OSMESA_LIBRARY");
    return chosen && *chosen ? chosen : kDefaultRendererLibrary;
}

LoadedApi Load()
{
    LoadedApi loaded;
    const std::string library = RendererLibrary();
    // Local: the GL names stay out of the global scope, where a plug-in's own GL could meet them.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        loaded.error = "cannot load the renderer library '" + library + "': " + (reason ? reason : "unknown error");
        return loaded;
    }
    GlApi& api = loaded.api;
    const auto missing = [&](const char* symbol) {
        loaded.error = "the renderer library '" + library + "' has no entry point '" + symbol + "'";
    };
    // The OSMesa calls come from the library itself.
#define KOVA_LOAD_OSMESA(name)                                                                   \
    if (loaded.error.empty()) {                                                                  \
        api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, "OSMesa" #name));          \
        if (!api.name)                                                                           \
            missing("OSMesa" #name);                                                             \
    }
    KOVA_OSMESA_FUNCTIONS(KOVA_LOAD_OSMESA)
#undef KOVA_LOAD_OSMESA
    if (!loaded.error.empty())
        return loaded;
    // GL calls the library exports are taken as they are; any other through OSMesa's own lookup,
    // which also knows the extension functions.
#define KOVA_LOAD_GL(name)                                                                        \
    if (loaded.error.empty()) {                                                                   \
        void* address = dlsym(handle, "gl" #name);                                                \
        if (!address)                                                                             \
            address = reinterpret_cast<void*>(api.GetProcAddress("gl" #name));                    \
        api.name = reinterpret_cast<decltype(api.name)>(address);                                 \
        if (!api.name)                                                                            \
            missing("gl" #name);                                                                  \
    }
    KOVA_GL_FUNCTIONS(KOVA_LOAD_GL)
#undef KOVA_LOAD_GL
    return loaded;
}

} // namespace

const GlApi& LoadGlApi()
{
    static const LoadedApi loaded = Load();
    if (!loaded.error.empty())
        throw std::runtime_error(loaded.error);
    return loaded.api;
}

} // namespace KovaViewer
