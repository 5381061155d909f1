#include "LoaderProcess.h"

#include "common/FileDescriptor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace KovaViewer {

namespace {

constexpr int kDataDescriptor = 3;  // where the loader writes its data
constexpr int kSampleMilliseconds = 5;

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

// The child until it has been waited for: ended and reaped however the parent leaves.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }

    // Whether it has ended; its wait status then in status.
    bool Ended(int& status)
    {
        const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
        if (result == m_pid) {
            m_pid = -1;
            return true;
        }
        // Gone without a status: the host reaps its children itself (SIGCHLD ignored).
        if (result < 0 && errno != EINTR) {
            m_pid = -1;
            Fail(SystemError("cannot learn how the scene loader ended"));
        }
        return false;
    }

    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        Reap();
    }

private:
    void Reap()
    {
        int status;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

    pid_t m_pid;
};

// Resident memory of a process in bytes, from /proc/PID/status (0 once it is gone).
std::uint64_t ResidentBytes(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const Kova::FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return 0;
    char text[4096];
    const ssize_t length = ::read(file.Get(), text, sizeof text - 1);
    if (length <= 0)
        return 0;
    text[length] = '\0';
    const char* field = std::strstr(text, "VmRSS:");
    if (field == nullptr)
        return 0;
    return std::strtoull(field + 6, nullptr, 10) * 1024;
}

std::string SignalName(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : std::string("an unknown signal");
}

// Opens a descriptor on the pid that becomes readable when the process ends, where the kernel
// has them; -1 otherwise (the watch then sleeps between its samples).
int OpenProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* Get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

std::string Seconds(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The host's environment for the loader, with glibc's allocator told to back its large blocks
// with huge pages. The loader is a fresh process whose every block of a large scene is new
// memory: on 4 KB pages the page faults of a million-triangle file cost about as much as its
// parse. A setting of the user's own for that tunable is kept as it is.
class LoaderEnvironment {
public:
    LoaderEnvironment()
    {
        static const char kName[] = "GLIBC_TUNABLES=";
        static const char kHugePages[] = "glibc.malloc.hugetlb=1";
        std::string tunables;
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, kName, sizeof kName - 1) == 0)
                tunables = *entry + sizeof kName - 1;
            else
                m_entries.push_back(*entry);
        }
        if (tunables.find("glibc.malloc.hugetlb=") == std::string::npos)
            tunables += (tunables.empty() ? "" : ":") + std::string(kHugePages);
        m_tunables = kName + tunables;
        m_entries.push_back(m_tunables.data());
        m_entries.push_back(nullptr);
    }
    LoaderEnvironment(const LoaderEnvironment&) = delete;
    LoaderEnvironment& operator=(const LoaderEnvironment&) = delete;

    char** Get() { return m_entries.data(); }

private:
    std::string m_tunables;
    std::vector<char*> m_entries;
};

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
    Kova::FileDescriptor data(::memfd_create("kova-scene-data", MFD_CLOEXEC));
    if (data.Get() < 0)
        Fail(SystemError("cannot create the loader's shared memory file"));
    // dup2 onto itself would keep close-on-exec; move it out of the way first.
    Kova::FileDescriptor moved(data.Get() == kDataDescriptor ? ::fcntl(data.Get(), F_DUPFD_CLOEXEC, kDataDescriptor + 1) : -1);
    const int dataDescriptor = moved.Get() >= 0 ? moved.Get() : data.Get();

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.Get(), dataDescriptor, kDataDescriptor);
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output belongs to the host; whatever the parser prints goes with its errors.
    posix_spawn_file_actions_adddup2(actions.Get(), STDERR_FILENO, STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Nothing else of the host's: a pipe the host's own parent waits on must not stay open in
    // a loader that hangs.
    posix_spawn_file_actions_addclosefrom_np(actions.Get(), kDataDescriptor + 1);
#endif
    SpawnAttributes attributes;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes.Get(), &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(attributes.Get(), &signals);
    posix_spawnattr_setflags(attributes.Get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = loader;
    std::string file = path;
    char* arguments[] = {program.data(), file.data(), nullptr};
    LoaderEnvironment environment;
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, loader.c_str(), actions.Get(), attributes.Get(), arguments, environment.Get());
    if (error != 0)
        Fail("cannot start the scene loader '" + loader + "': " + std::strerror(error));
    Child child(pid);
    const Kova::FileDescriptor ended(OpenProcessDescriptor(pid));

    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const auto tooLong = [&] { Fail("loading took longer than " + Seconds(limits.seconds) + " s"); };
    // A limit beyond any machine's memory is no limit.
    const std::uint64_t memoryLimit =
        limits.megabytes > (UINT64_MAX >> 21) ? UINT64_MAX : limits.megabytes * 1024 * 1024;
    int status = 0;
    while (!child.Ended(status)) {
        int wait = kSampleMilliseconds;
        if (limits.seconds > 0) {
            const double left = limits.seconds - elapsed();
            if (left <= 0) {
                child.Kill();
                tooLong();
            }
            wait = std::max(1, std::min(wait, static_cast<int>(left * 1000)));
        }
        if (limits.megabytes > 0) {
            // The data written so far sits in memory too.
            struct stat written;
            const std::uint64_t dataBytes = ::fstat(data.Get(), &written) == 0 ? std::uint64_t(written.st_size) : 0;
            if (ResidentBytes(child.Pid()) + dataBytes > memoryLimit) {
                child.Kill();
                Fail("loading used more than " + std::to_string(limits.megabytes) + " MB of memory");
            }
        }
        if (ended.Get() >= 0) {
            pollfd end{ended.Get(), POLLIN, 0};
            ::poll(&end, 1, wait);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
    // A result that comes after the limit is not taken either.
    if (limits.seconds > 0 && elapsed() > limits.seconds)
        tooLong();
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        Fail("the loader crashed (signal " + std::to_string(signal) + ", " + SignalName(signal) + ")");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the loader stopped with exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));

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
