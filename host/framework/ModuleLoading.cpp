// CommandRuntime::LoadModule: finding a module's entry function in a shared library and keeping
// the library mapped for as long as anything it built is alive.

#include "ZELCommandsInfra/CommandRuntime.h"

#include "TextEncoding.h"

#include "ZELCommandsInfra/HOLError.h"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

namespace {

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

using EntryFunction = std::shared_ptr<ZELStrongModule> (*)();
using MarkerFunction = int (*)();

const std::string kLibraryPrefix = "Kova";

std::string LastLoaderError()
{
    const char* text = dlerror();
    return text ? text : "unknown loader error";
}

std::string FileName(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The keys a library's file name may stand for, in the order they are tried: lib<Prefix><Key>.so
// with the prefix first taken off, then the name kept whole (a module whose key itself begins
// with the prefix).
std::vector<std::string> CandidateKeys(const std::string& path)
{
    std::string stem = FileName(path);
    if (StartsWith(stem, "lib"))
        stem.erase(0, 3);
    if (EndsWith(stem, ".so"))
        stem.erase(stem.size() - 3);
    std::vector<std::string> keys;
    if (StartsWith(stem, kLibraryPrefix) && stem.size() > kLibraryPrefix.size())
        keys.push_back(stem.substr(kLibraryPrefix.size()));
    if (!stem.empty())
        keys.push_back(stem);
    return keys;
}

// The Itanium mangling of a function of no arguments in the global namespace:
// CreateAndInitFoo() is _Z16CreateAndInitFoov. The return type is not part of it.
std::string EntrySymbol(const std::string& key)
{
    const std::string name = "CreateAndInit" + key;
    return "_Z" + std::to_string(name.size()) + name + "v";
}

std::string MarkerSymbol(const std::string& key)
{
    return "TALVEN_QRX2_INTERNAL_" + key;
}

[[noreturn]] void Fail(const std::string& path, const std::string& cause)
{
    throw std::runtime_error("cannot load module '" + path + "': " + cause);
}

std::shared_ptr<ZELStrongModule> CallEntry(const std::string& path, const std::string& entryName, EntryFunction entry)
{
    std::string cause;
    try {
        std::shared_ptr<ZELStrongModule> module = entry();
        if (module)
            return module;
        cause = entryName + " returned no module";
    } catch (const std::exception& error) {
        cause = entryName + " failed: " + error.what();
    } catch (HOLError* error) {
        const std::unique_ptr<HOLError> owned(error);
        cause = entryName + " failed: " + (owned ? ZELCommandsInfraDetail::ToUtf8(owned->GetMessage()) : "");
    } catch (...) {
        cause = entryName + " failed with an unknown error";
    }
    Fail(path, cause);
}

} // namespace

// Owns what a loaded module needs to stay valid. The members are destroyed in reverse order:
// the module (whose code lives in the library) goes first, then the library is closed.
struct CommandRuntime::LoadedModule {
    LibraryHandle library;
    std::shared_ptr<ZELStrongModule> module;
};

std::shared_ptr<ZELStrongModule> CommandRuntime::LoadModule(const std::string& path)
{
    dlerror();
    LibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library)
        Fail(path, LastLoaderError());

    EntryFunction entry = nullptr;
    std::string key;
    std::string tried;
    for (const std::string& candidate : CandidateKeys(path)) {
        const std::string symbol = EntrySymbol(candidate);
        if (void* address = dlsym(library.get(), symbol.c_str())) {
            entry = reinterpret_cast<EntryFunction>(address);
            key = candidate;
            break;
        }
        tried += (tried.empty() ? "" : ", ") + symbol + " (CreateAndInit" + candidate + ")";
    }
    if (!entry)
        Fail(path, "no entry function: looked for " + (tried.empty() ? std::string("nothing") : tried));

    const std::string markerName = MarkerSymbol(key);
    if (void* address = dlsym(library.get(), markerName.c_str())) {
        const int answer = reinterpret_cast<MarkerFunction>(address)();
        if (answer != 1)
            Fail(path, markerName + " returned " + std::to_string(answer) + ", not 1");
    }

    auto loaded = std::make_shared<LoadedModule>();
    loaded->library = std::move(library);
    loaded->module = CallEntry(path, "CreateAndInit" + key, entry);
    std::shared_ptr<ZELStrongModule> module(loaded, loaded->module.get());
    try {
        AddModule(module);
    } catch (const std::exception& error) {
        Fail(path, error.what());
    }
    return module;
}
