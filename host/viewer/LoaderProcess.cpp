#include "LoaderProcess.h"

#include "common/ChildProcess.h"
#include "common/FileDescriptor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

extern char** environ;

namespace KovaViewer {

namespace {

constexpr int kDataDescriptor = 3;  // where the loader writes its data

[[noreturn]] void Fail(const std::string& reason)
{
    throw std::runtime_error(reason);
}

std::string SystemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool IsExecutable(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string Seconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The tunables entry for the loader: glibc's allocator told to back its large blocks with huge
// pages. The loader is a fresh process whose every block of a large scene is new memory: on
// 4 KB pages the page faults of a million-triangle file cost about as much as its parse. A
// setting of the user's own for that tunable is kept as it is.
std::string LoaderTunables()
{
    static const char kName[] = "GLIBC_TUNABLES=";
    static const char kHugePages[] = "glibc.malloc.hugetlb=1";
    std::string tunables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, kName, sizeof kName - 1) == 0)
            tunables = *entry + sizeof kName - 1;
    }
    if (tunables.find("glibc.malloc.hugetlb=") == std::string::npos)
        tunables += (tunables.empty() ? "" : ":") + std::string(kHugePages);
    return kName + tunables;
}

} // namespace

LoaderData::~LoaderData()
{
    if (m_bytes != nullptr)
        ::munmap(const_cast<unsigned char*>(m_bytes), m_size);
}

// The installed helper folder relative to the library folder, as the install rules lay it out.
#ifndef KOVA_LIB_TO_HELPERS
#define KOVA_LIB_TO_HELPERS "../libexec/kova"
#endif

std::string SceneLoaderPath()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&SceneLoaderPath), &info) == 0 || info.dli_fname == nullptr)
        Fail("cannot find the scene loader: the viewer library does not know its own location");
    char resolved[PATH_MAX];
    std::string library = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    const std::size_t slash = library.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : library.substr(0, slash);
    const std::string installed = folder + "/" KOVA_LIB_TO_HELPERS "/kova-scene-loader";
    const std::string built = folder + "/kova-scene-loader";
    if (IsExecutable(installed))
        return installed;
    if (IsExecutable(built))
        return built;
    Fail("the scene loader is missing (looked for '" + installed + "' and '" + built + "')");
}

LoaderData RunSceneLoader(const std::string& path, const LoadLimits& limits)
{
    const std::string loader = SceneLoaderPath();
    const Kova::FileDescriptor data(::memfd_create("kova-scene-data", MFD_CLOEXEC));
    if (!data.Valid())
        Fail(SystemError("cannot create the loader's shared memory file"));

    Kova::ChildSetup setup;
    setup.program = loader;
    setup.arguments = {path};
    setup.environment = {LoaderTunables()};
    setup.input = Kova::ChildSetup::Input::Empty;
    // Standard output belongs to the host; whatever the parser prints goes with its errors.
    setup.outputToErrors = true;
    setup.placed = {{kDataDescriptor, data.Get()}};
    Kova::ChildProcess child;
    std::string error;
    if (!child.Start(setup, error))
        Fail("cannot start the scene loader '" + loader + "': " + error);

    Kova::RunLimits runLimits;
    runLimits.seconds = limits.seconds;
    runLimits.megabytes = limits.megabytes;
    // The data written so far sits in memory too.
    runLimits.alsoHeld = [&] {
        struct stat written;
        return ::fstat(data.Get(), &written) == 0 ? std::uint64_t(written.st_size) : std::uint64_t(0);
    };
    const Kova::RunResult result = Kova::RunToEnd(child, runLimits);
    if (result.outcome == Kova::RunOutcome::UsedTooMuchMemory)
        Fail("loading used more than " + std::to_string(limits.megabytes) + " MB of memory");
    if (result.outcome == Kova::RunOutcome::TookTooLong)
        Fail("loading took longer than " + Seconds(limits.seconds) + " s");
    if (!result.end.Clean())
        Fail(Kova::DescribeEnd(result.end.waitStatus, "the loader"));

    struct stat written;
    if (::fstat(data.Get(), &written) != 0)
        Fail(SystemError("cannot read the loader's data"));
    const auto size = static_cast<std::size_t>(written.st_size);
    if (size == 0)
        return LoaderData(nullptr, 0);
    // Populated at once: the data is read front to back right away, page by page otherwise.
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, data.Get(), 0);
    if (bytes == MAP_FAILED)
        Fail(SystemError("cannot map the loader's data"));
    return LoaderData(static_cast<const unsigned char*>(bytes), size);
}

} // namespace KovaViewer
