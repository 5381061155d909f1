// CommandRuntime::LoadModule: finding a module's entry function in a shared library and keeping
// the library mapped for as long as anything it built is alive.

#include "ZELCommandsInfra/CommandRuntime.h"

#include "TextEncoding.h"

#include "common/FileDescriptor.h"
#include "common/RegularFile.h"

#include "ZELCommandsInfra/HOLError.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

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

bool ReadAt(int descriptor, void* into, std::size_t size, off_t offset)
{
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t count = pread(descriptor, bytes, size, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes += count;
        size -= static_cast<std::size_t>(count);
        offset += count;
    }
    return true;
}

// The ELF header of this very library, as the loader mapped it: its class, byte order and
// machine are the ones a module must share.
const ElfW(Ehdr)& OwnHeader()
{
    static const ElfW(Ehdr)* const header = [] {
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(&ReadAt), &info);
        return static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    }();
    return *header;
}

std::string ByteCount(std::uint64_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Why the file cannot be a module for this process, or nothing. The loader maps a library's
// segments straight from the file: one cut short (a half-copied plug-in) passes its checks and
// then kills the process with SIGBUS at the first touch of a missing page, so the file's length
// is checked against every loadable segment first.
std::string WhyNotLoadable(const std::string& path)
{
    std::string refusal;
    const Kova::OpenedFile opened = Kova::OpenRegularFile(path, &refusal);
    if (!opened.descriptor.Valid())
        return refusal;
    const Kova::FileDescriptor& file = opened.descriptor;
    const std::uint64_t size = opened.size;

    const ElfW(Ehdr)& own = OwnHeader();
    ElfW(Ehdr) header{};
    if (size < EI_NIDENT || !ReadAt(file.Get(), &header, EI_NIDENT, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not an ELF file";
    if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS])
        return std::string("an ELF file of another class (") +
               (header.e_ident[EI_CLASS] == ELFCLASS32 ? "32-bit" : header.e_ident[EI_CLASS] == ELFCLASS64 ? "64-bit" : "unknown") +
               ")";
    if (header.e_ident[EI_DATA] != own.e_ident[EI_DATA])
        return "an ELF file of another byte order";
    if (size < sizeof header || !ReadAt(file.Get(), &header, sizeof header, 0))
        return "truncated: " + ByteCount(size) + ", too short for an ELF header";
    if (header.e_type != ET_DYN)
        return "not an ELF shared object (ELF type " + std::to_string(header.e_type) + ")";
    if (header.e_machine != own.e_machine)
        return "built for another architecture (ELF machine " + std::to_string(header.e_machine) + ", this one is " +
               std::to_string(own.e_machine) + ")";
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0)
        return "an ELF file without usable program headers";

    const std::uint64_t headersEnd = std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (header.e_phoff > size || headersEnd > size)
        return "truncated: its program headers end at byte " + std::to_string(headersEnd) + ", the file has " +
               ByteCount(size);
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!ReadAt(file.Get(), segments.data(), segments.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(header.e_phoff)))
        return "truncated while its program headers were read";
    for (const ElfW(Phdr)& segment : segments) {
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uint64_t end = std::uint64_t{segment.p_offset} + segment.p_filesz;
        if (end < segment.p_offset || end > size)
            return "truncated: a loadable segment ends at byte " + std::to_string(end) + ", the file has " + ByteCount(size);
    }
    return std::string();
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
    // A bare name is the loader's to search for; a path is checked before the loader maps it.
    if (path.find('/') != std::string::npos) {
        const std::string reason = WhyNotLoadable(path);
        if (!reason.empty())
            Fail(path, reason);
    }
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
