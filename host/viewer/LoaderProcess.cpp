#include "LoaderProcess.h"

#include "common/ChildProcess.h"
#include "common/FileDescriptor.h"
#include "loader/Sandbox.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace KovaViewer {

namespace {

constexpr int kDataDescriptor = 3;  // where the loader writes its data
constexpr int kOutOfMemoryStatus = 70;  // the loader's exit status when it could not say so in its data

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

// Of what the loader wrote to its standard output and error, the last few lines, each cut short
// and with its control characters escaped, joined into one line; "" when it wrote nothing.
std::string LastLines(int output)
{
    constexpr off_t kTailBytes = 4096;
    constexpr std::size_t kLines = 3;
    constexpr std::size_t kLineBytes = 160;
    struct stat written;
    if (::fstat(output, &written) != 0 || written.st_size <= 0)
        return std::string();
    const off_t from = written.st_size > kTailBytes ? written.st_size - kTailBytes : 0;
    std::string tail(static_cast<std::size_t>(written.st_size - from), '\0');
    const ssize_t got = ::pread(output, &tail[0], tail.size(), from);
    tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A first line cut by the tail's start is a part of a line, kept as such.
    while (start < tail.size()) {
        std::size_t end = tail.find('\n', start);
        if (end == std::string::npos)
            end = tail.size();
        std::string line = tail.substr(start, end - start);
        line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // The sandbox's word on a refused call is told as the reason, not as the loader's output.
        if (!line.empty() && line.compare(0, sizeof kForbiddenCallLine - 1, kForbiddenCallLine) != 0)
            lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() > kLines)
        lines.erase(lines.begin(), lines.end() - kLines);
    std::string joined;
    for (const std::string& line : lines) {
        const std::string shown = EscapedForOneLine(line.substr(0, kLineBytes)) + (line.size() > kLineBytes ? "..." : "");
        joined += (joined.empty() ? "" : " | ") + shown;
    }
    return joined;
}

// "the loader tried a forbidden system call (socket)": the call named by the sandbox's last
// line in the output, by its number when this machine has no name for it.
std::string ForbiddenCall(int output)
{
    constexpr off_t kTailBytes = 4096;
    struct stat written;
    std::string tail;
    if (::fstat(output, &written) == 0 && written.st_size > 0) {
        const off_t from = written.st_size > kTailBytes ? written.st_size - kTailBytes : 0;
        tail.assign(static_cast<std::size_t>(written.st_size - from), '\0');
        const ssize_t got = ::pread(output, &tail[0], tail.size(), from);
        tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    const std::size_t at = tail.rfind(kForbiddenCallLine);
    std::string name = "unknown";
    if (at != std::string::npos) {
        const std::size_t digits = at + sizeof kForbiddenCallLine - 1;
        const std::size_t end = tail.find_first_not_of("0123456789", digits);
        const std::string number = tail.substr(digits, (end == std::string::npos ? tail.size() : end) - digits);
        if (!number.empty() && number.size() < 6) {
            const char* known = SystemCallName(std::stol(number));
            name = known != nullptr ? known : "system call " + number;
        }
    }
    return "the loader tried a forbidden system call (" + name + ")";
}

} // namespace

namespace {

// The length of the well-formed UTF-8 sequence at text[at], 0 when none begins there. A
// surrogate's three-byte form counts, as it does for the file names the runner hands over.
std::size_t SequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t index = 1; index < length; ++index) {
        const unsigned char next = byte(at + index);
        if (next < (index == 1 ? low : 0x80) || next > (index == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

std::string EscapedForOneLine(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = SequenceLength(text, at);
        if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return shown;
}

std::string LoaderOutputNote(const std::string& lines)
{
    return lines.empty() ? std::string() : " (the loader wrote: " + lines + ")";
}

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
    return RunSceneLoaderProgram(SceneLoaderPath(), path, limits, {});
}

LoaderData RunSceneLoaderProgram(const std::string& loader, const std::string& path, const LoadLimits& limits,
                                 const std::vector<std::string>& environment)
{
    const Kova::FileDescriptor data(::memfd_create("kova-scene-data", MFD_CLOEXEC));
    if (!data.Valid())
        Fail(SystemError("cannot create the loader's shared memory file"));

    // What the parser prints (Assimp's assertions, the C++ runtime's last words, the C
    // library's heap checks) is the user's only as part of the reason a load failed.
    const Kova::FileDescriptor output(::memfd_create("kova-scene-loader-output", MFD_CLOEXEC));
    if (!output.Valid())
        Fail(SystemError("cannot create the loader's output file"));

    Kova::ChildSetup setup;
    setup.program = loader;
    setup.arguments = {path};
    setup.environment = {LoaderTunables()};
    setup.environment.insert(setup.environment.end(), environment.begin(), environment.end());
    setup.input = Kova::ChildSetup::Input::Empty;
    setup.outputDescriptor = output.Get();
    setup.placed = {{kDataDescriptor, data.Get()}};
    Kova::ChildProcess child;
    std::string error;
    if (!child.Start(setup, error))
        Fail("cannot start the scene loader '" + loader + "': " + error);

    Kova::RunLimits runLimits;
    runLimits.seconds = limits.seconds;
    runLimits.megabytes = limits.megabytes;
    // The data and the output written so far sit in memory too.
    runLimits.alsoHeld = [&] {
        std::uint64_t held = 0;
        for (const int file : {data.Get(), output.Get()}) {
            struct stat written;
            if (::fstat(file, &written) == 0)
                held += std::uint64_t(written.st_size);
        }
        return held;
    };
    const Kova::RunResult result = Kova::RunToEnd(child, runLimits);
    const std::string note = LoaderOutputNote(LastLines(output.Get()));
    if (result.outcome == Kova::RunOutcome::UsedTooMuchMemory)
        Fail("loading used more than " + std::to_string(limits.megabytes) + " MB of memory" + note);
    if (result.outcome == Kova::RunOutcome::TookTooLong)
        Fail("loading took longer than " + Seconds(limits.seconds) + " s" + note);
    if (WIFEXITED(result.end.waitStatus) && WEXITSTATUS(result.end.waitStatus) == kOutOfMemoryStatus)
        Fail("the loader ran out of memory (std::bad_alloc)" + note);
    if (WIFSIGNALED(result.end.waitStatus) && WTERMSIG(result.end.waitStatus) == SIGSYS)
        Fail(ForbiddenCall(output.Get()) + note);
    if (!result.end.Clean())
        Fail(Kova::DescribeEnd(result.end.waitStatus, "the loader") + note);

    struct stat written;
    if (::fstat(data.Get(), &written) != 0)
        Fail(SystemError("cannot read the loader's data"));
    const auto size = static_cast<std::size_t>(written.st_size);
    if (size == 0)
        return LoaderData(nullptr, 0, note);
    // Populated at once: the data is read front to back right away, page by page otherwise.
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, data.Get(), 0);
    if (bytes == MAP_FAILED)
        Fail(SystemError("cannot map the loader's data"));
    return LoaderData(static_cast<const unsigned char*>(bytes), size, note);
}

} // namespace KovaViewer
