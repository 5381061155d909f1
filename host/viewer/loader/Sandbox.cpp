#include "Sandbox.h"

#include "common/FileDescriptor.h"
#include "common/RegularFile.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace KovaViewer {

namespace {

[[noreturn]] void Fail(const std::string& step)
{
    throw std::runtime_error("cannot enter the sandbox: " + step + ": " + std::strerror(errno));
}

// Enough for the scene, the files it names (opened one after another) and the C library.
constexpr rlim_t kOpenFiles = 64;

void LimitResources()
{
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0)
        Fail("RLIMIT_CORE");
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        Fail("RLIMIT_NOFILE");
    if (files.rlim_max == RLIM_INFINITY || files.rlim_max > kOpenFiles)
        files.rlim_max = kOpenFiles;
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        Fail("RLIMIT_NOFILE");
}

// ---- Landlock ----

// Rights newer than the C library's headers may know.
constexpr std::uint64_t kReferRight = 1ULL << 13;     // ABI 2
constexpr std::uint64_t kTruncateRight = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kIoctlDevRight = 1ULL << 15;  // ABI 5

std::uint64_t HandledFileRights(int abi)
{
    std::uint64_t rights = (1ULL << 13) - 1;  // ABI 1: execute through make-symlink
    if (abi >= 2)
        rights |= kReferRight;
    if (abi >= 3)
        rights |= kTruncateRight;
    if (abi >= 5)
        rights |= kIoctlDevRight;
    return rights;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folders beneath which the scene's files are read: the scene path's own, and the one of
// the file it resolves to when that is elsewhere (a link to a scene in another folder).
std::vector<std::string> ReadableFolders(const std::string& scenePath)
{
    std::vector<std::string> folders{FolderOf(scenePath)};
    char resolved[PATH_MAX];
    if (::realpath(scenePath.c_str(), resolved) != nullptr) {
        const std::string folder = FolderOf(resolved);
        char given[PATH_MAX];
        if (::realpath(folders[0].c_str(), given) == nullptr || folder != given)
            folders.push_back(folder);
    }
    return folders;
}

bool EndsWithIgnoringCase(const std::string& text, const char* end)
{
    const std::size_t length = std::strlen(end);
    return text.size() >= length && ::strcasecmp(text.c_str() + text.size() - length, end) == 0;
}

// The name of an "mtllib NAME" line that starts at line[0] and runs to its end (line feed or
// carriage return excluded): what follows "mtllib" and the blanks after it, as the parser takes
// it, trailing blanks and all. "" for any other line.
std::string MaterialLibraryName(const char* line, std::size_t length)
{
    constexpr char kKeyword[] = "mtllib";
    constexpr std::size_t kKeywordLength = sizeof kKeyword - 1;
    if (length <= kKeywordLength || std::memcmp(line, kKeyword, kKeywordLength) != 0 ||
        (line[kKeywordLength] != ' ' && line[kKeywordLength] != '\t'))
        return std::string();
    std::size_t start = kKeywordLength;
    while (start < length && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    std::size_t end = start;
    while (end < length && line[end] != '\r')
        ++end;
    return std::string(line + start, end - start);
}

int LandlockAbi()
{
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

void LimitFiles(const std::string& scenePath, int abi)
{
    landlock_ruleset_attr ruleset{};
    ruleset.handled_access_fs = HandledFileRights(abi);
    const Kova::FileDescriptor rules(
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0)));
    if (!rules.Valid())
        Fail("landlock_create_ruleset");
    std::vector<std::string> folders = ReadableFolders(scenePath);
#ifdef KOVA_LOADER_SANITIZED
    // The sanitizer runtime reads the process's map and thread list in /proc, also from its
    // leak check's tracer, a process of its own.
    folders.push_back("/proc");
#endif
    // Each material file on its own: the file that was there when the rule was made, not
    // whatever its name comes to name later, and no other file of its folder.
    for (const std::string& named : MaterialFilesNamed(scenePath)) {
        const Kova::FileDescriptor opened(::open(named.c_str(), O_PATH | O_CLOEXEC));
        struct stat status;
        if (!opened.Valid() || ::fstat(opened.Get(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        landlock_path_beneath_attr file{};
        file.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
        file.parent_fd = opened.Get();
        if (::syscall(SYS_landlock_add_rule, rules.Get(), LANDLOCK_RULE_PATH_BENEATH, &file, 0) != 0)
            Fail("landlock_add_rule on '" + named + "'");
    }
    for (const std::string& folder : folders) {
        const Kova::FileDescriptor opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // A folder that cannot be opened holds no scene to read; the load then fails on its own.
        if (!opened.Valid())
            continue;
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
        beneath.parent_fd = opened.Get();
        if (::syscall(SYS_landlock_add_rule, rules.Get(), LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
            Fail("landlock_add_rule on '" + folder + "'");
    }
    if (::syscall(SYS_landlock_restrict_self, rules.Get(), 0) != 0)
        Fail("landlock_restrict_self");
}

// ---- The system call filter ----

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the loader's system call filter knows x86-64 and AArch64 only"
#endif

constexpr std::uint32_t ArgumentOffset(int argument)
{
    // The low 32 bits of the 64-bit argument, on these little-endian machines.
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * argument);
}

// The rules by call number, made into a search tree over the number. The kernel runs a new
// filter once for every call number as it installs it (to learn which calls it may let through
// without running the filter), and then on every call that is not among those: a list of a
// hundred rules walked to its end for most numbers made installing the filter cost more than
// half a millisecond, a fair part of loading a small scene.
class FilterProgram {
public:
    using Code = std::vector<sock_filter>;

    // The start of the program, before the rules by number.
    void Statement(std::uint16_t code, std::uint32_t value) { m_start.push_back(BPF_STMT(code, value)); }
    void Jump(std::uint16_t code, std::uint32_t value, std::uint8_t ifTrue, std::uint8_t ifFalse)
    {
        m_start.push_back(BPF_JUMP(code, value, ifTrue, ifFalse));
    }
    void LoadNumber() { Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)); }

    // Calls allowed whatever their arguments.
    void Allow(std::initializer_list<long> calls)
    {
        for (const long call : calls)
            Add(call, {Return(SECCOMP_RET_ALLOW)});
    }

    // A call answered with an error instead of run.
    void Answer(long call, int error) { Add(call, {Return(SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error))}); }

    // A call allowed when an argument is one of the values given.
    void AllowWhenOneOf(long call, int argument, std::initializer_list<std::uint32_t> values)
    {
        // load, one test per value, refuse, allow
        Code block{LoadArgument(argument)};
        auto left = static_cast<std::uint8_t>(values.size());
        for (const std::uint32_t value : values) {
            --left;
            block.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, static_cast<std::uint8_t>(left + 1), 0));
        }
        block.push_back(Return(SECCOMP_RET_TRAP));
        block.push_back(Return(SECCOMP_RET_ALLOW));
        Add(call, std::move(block));
    }

    // A call allowed when an argument has none of the bits given.
    void AllowWithout(long call, int argument, std::uint32_t bits)
    {
        Add(call, {LoadArgument(argument), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1), Return(SECCOMP_RET_TRAP),
                   Return(SECCOMP_RET_ALLOW)});
    }

    // A call allowed when an argument has all of the bits given.
    void AllowWith(long call, int argument, std::uint32_t bits)
    {
        Add(call, {LoadArgument(argument), BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits),
                   BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bits, 1, 0), Return(SECCOMP_RET_TRAP),
                   Return(SECCOMP_RET_ALLOW)});
    }

    // The start, then the rules by number; a call without a rule is refused (SIGSYS).
    Code Program() const
    {
        std::vector<const Rule*> rules;
        for (const Rule& rule : m_rules)
            rules.push_back(&rule);
        Code code = m_start;
        const Code tree = Tree(rules, 0, rules.size());
        code.insert(code.end(), tree.begin(), tree.end());
        return code;
    }

private:
    using Rule = std::pair<const std::uint32_t, Code>;

    static sock_filter Return(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
    static sock_filter LoadArgument(int argument) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(argument)); }

    // The first rule given for a call is the one kept. Every rule's code ends in a return, so
    // that no rule needs the number loaded again after it.
    void Add(long call, Code block) { m_rules.emplace(static_cast<std::uint32_t>(call), std::move(block)); }

    // The rules [from, to) of those sorted by number: a few in a row, or a test of the middle
    // one's number that goes on to the rules below it or jumps over them to those above.
    static Code Tree(const std::vector<const Rule*>& rules, std::size_t from, std::size_t to)
    {
        constexpr std::size_t kInARow = 4;
        Code code;
        if (to - from <= kInARow) {
            for (std::size_t index = from; index < to; ++index) {
                const Code& block = rules[index]->second;
                code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, rules[index]->first, 0,
                                        static_cast<std::uint8_t>(block.size())));
                code.insert(code.end(), block.begin(), block.end());
            }
            code.push_back(Return(SECCOMP_RET_TRAP));
            return code;
        }
        const std::size_t middle = from + (to - from) / 2;
        const Code below = Tree(rules, from, middle);
        const Code above = Tree(rules, middle, to);
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, rules[middle]->first, 0, 1));
        code.push_back(BPF_STMT(BPF_JMP | BPF_JA, static_cast<std::uint32_t>(below.size())));
        code.insert(code.end(), below.begin(), below.end());
        code.insert(code.end(), above.begin(), above.end());
        return code;
    }

    Code m_start;
    std::map<std::uint32_t, Code> m_rules;
};

std::vector<sock_filter> LoaderFilter(pid_t self)
{
    FilterProgram program;
    program.Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    program.Jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0);
    program.Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    program.LoadNumber();
#if defined(__x86_64__)
    // The x32 calls are the same calls by other numbers.
    program.Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
    program.Statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
#endif
#ifdef KOVA_LOADER_SANITIZED
    // The sanitizer runtime's own calls, in that build only: its leak check at the end stops the
    // process's threads from a tracer of its own (a clone that is not a thread, ptrace, waiting
    // for it, prctl on it), it tries memory by writing it into a pipe, and it asks whether its
    // standard error is a terminal.
    program.Allow({SYS_clone, SYS_ptrace, SYS_wait4, SYS_waitid, SYS_prctl, SYS_getppid, SYS_pipe2, SYS_write,
                   SYS_ioctl});
#if defined(__x86_64__)
    // Its tracer opens and lists the thread folder through the older calls.
    program.Allow({SYS_open, SYS_getdents});
#endif
#endif

    // Reading what is open, and finding out about files.
    program.Allow({SYS_read, SYS_readv, SYS_pread64, SYS_preadv, SYS_lseek, SYS_close, SYS_fstat,
                   SYS_newfstatat, SYS_statx, SYS_faccessat, SYS_readlinkat, SYS_getcwd, SYS_getdents64});
#ifdef SYS_faccessat2
    program.Allow({SYS_faccessat2});
#endif
#if defined(__x86_64__)
    program.Allow({SYS_stat, SYS_lstat, SYS_access, SYS_readlink});
#endif
    // Memory; nothing made executable once the program is loaded.
    program.Allow({SYS_brk, SYS_munmap, SYS_mremap, SYS_madvise});
    program.AllowWithout(SYS_mmap, 2, PROT_EXEC);
    program.AllowWithout(SYS_mprotect, 2, PROT_EXEC);
    // Threads, their locks and signals, time, and the end.
    program.Allow({SYS_futex, SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack,
                   SYS_gettid, SYS_getpid, SYS_set_robust_list, SYS_sched_yield, SYS_sched_getaffinity,
                   SYS_getrandom, SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_nanosleep,
                   SYS_clock_nanosleep, SYS_restart_syscall, SYS_exit, SYS_exit_group, SYS_uname, SYS_sysinfo,
                   SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid});
#ifdef SYS_rseq
    program.Allow({SYS_rseq});
#endif
    // A new thread, never a new process. clone3's flags sit in memory a filter cannot read:
    // told it is missing, the C library falls back to clone.
#ifndef KOVA_LOADER_SANITIZED
    program.AllowWith(SYS_clone, 0, CLONE_THREAD);
#endif
#ifdef SYS_clone3
    program.Answer(SYS_clone3, ENOSYS);
#endif
    // Signals to itself only (abort, raise).
    program.AllowWhenOneOf(SYS_tgkill, 0, {static_cast<std::uint32_t>(self)});
    // Its own limits, read or lowered; never another process's.
    program.AllowWhenOneOf(SYS_prlimit64, 0, {0u, static_cast<std::uint32_t>(self)});
    // Files opened for reading only.
    constexpr std::uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE;
    program.AllowWithout(SYS_openat, 2, kWriting);
#if defined(__x86_64__)
    program.AllowWithout(SYS_open, 1, kWriting);
#endif
    program.AllowWhenOneOf(SYS_fcntl, 1, {F_GETFD, F_SETFD, F_GETFL, F_SETFL});
    // Writes to its standard output and error and its data only.
    const std::initializer_list<std::uint32_t> outputs = {STDOUT_FILENO, STDERR_FILENO, kLoaderDataDescriptor};
    program.AllowWhenOneOf(SYS_write, 0, outputs);
    program.AllowWhenOneOf(SYS_writev, 0, outputs);
    program.AllowWhenOneOf(SYS_pwrite64, 0, outputs);
    program.AllowWhenOneOf(SYS_ftruncate, 0, {kLoaderDataDescriptor});

    return program.Program();
}

// Writes the refused call's number for the viewer, then ends the process by the signal.
void OnForbiddenCall(int, siginfo_t* info, void*)
{
    char line[sizeof kForbiddenCallLine + 24];
    std::size_t length = sizeof kForbiddenCallLine - 1;
    std::memcpy(line, kForbiddenCallLine, length);
    char digits[16];
    int count = 0;
    unsigned number = static_cast<unsigned>(info->si_syscall);
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0 && count < 16);
    while (count > 0)
        line[length++] = digits[--count];
    line[length++] = '\n';
    const ssize_t written = ::write(STDERR_FILENO, line, length);
    (void)written;
    struct sigaction initial{};
    initial.sa_handler = SIG_DFL;
    ::sigaction(SIGSYS, &initial, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(::syscall(SYS_gettid)), SIGSYS);
    ::_exit(128 + SIGSYS);
}

void FilterSystemCalls()
{
    struct sigaction handler{};
    handler.sa_sigaction = OnForbiddenCall;
    handler.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&handler.sa_mask);
    if (::sigaction(SIGSYS, &handler, nullptr) != 0)
        Fail("SIGSYS handler");
    const std::vector<sock_filter> code = LoaderFilter(::getpid());
    if (code.size() > BPF_MAXINSNS) {
        errno = E2BIG;
        Fail("seccomp filter");
    }
    const sock_fprog program{static_cast<unsigned short>(code.size()), const_cast<sock_filter*>(code.data())};
    // Every thread at once, should a library have started one already. Kernels that would
    // otherwise turn off speculative store bypass for a filtered process are asked not to: that
    // guards memory from code the process itself runs, which the loader never does, and costs
    // its parse the speed of every store. Older kernels without the flag take the filter alone.
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_SPEC_ALLOW,
                  &program) != 0 &&
        (errno != EINVAL || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0))
        Fail("seccomp filter");
}

} // namespace

std::vector<std::string> MaterialFilesNamed(const std::string& scenePath)
{
    std::vector<std::string> files;
    if (!EndsWithIgnoringCase(scenePath, ".obj"))
        return files;
    const Kova::OpenedFile scene = Kova::OpenRegularFile(scenePath);
    if (!scene.descriptor.Valid())
        return files;
    const std::size_t slash = scenePath.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : scenePath.substr(0, slash) + "/";
    const auto take = [&](const char* line, std::size_t length) {
        const std::string name = MaterialLibraryName(line, length);
        if (name.empty() || !EndsWithIgnoringCase(name, ".mtl") || files.size() >= kMaxMaterialFiles)
            return;
        const std::string path = prefix + name;
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    };
    // Read in blocks; the "mtllib" found are taken when they start a line. What follows the last
    // line feed of a block goes on into the next, up to a length no file name reaches.
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr std::size_t kLongestLine = PATH_MAX + 64;
    const std::unique_ptr<char[]> buffer(new char[kLongestLine + kBlock]);
    std::size_t carried = 0;
    bool overlong = false;  // the carried line is the end of one too long to be a name
    for (;;) {
        const ssize_t got = ::read(scene.descriptor.Get(), buffer.get() + carried, kBlock);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return files;
        const char* const begin = buffer.get();
        const std::size_t filled = carried + static_cast<std::size_t>(got);
        // The complete lines of the buffer; all of it at the end of the file.
        std::size_t complete = filled;
        if (got > 0) {
            const void* last = ::memrchr(begin, '\n', filled);
            complete = last == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(last) - begin) + 1;
        }
        std::size_t at = 0;
        if (overlong && complete > 0) {
            // The rest of the long line, up to its line feed (none at the end of the file).
            const void* lineFeed = std::memchr(begin, '\n', complete);
            at = lineFeed == nullptr ? complete
                                     : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - begin) + 1;
            overlong = false;
        }
        while (at < complete) {
            const void* found = ::memmem(begin + at, complete - at, "mtllib", 6);
            if (found == nullptr)
                break;
            const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
            const void* lineFeed = std::memchr(begin + start, '\n', complete - start);
            const std::size_t end =
                lineFeed == nullptr ? complete : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - begin);
            if (start == 0 || begin[start - 1] == '\n')
                take(begin + start, end - start);
            at = end + 1;
        }
        if (got == 0)
            return files;
        carried = filled - complete;
        if (carried > kLongestLine) {
            // Dropped: no name is that long. The next block skips what is left of it.
            overlong = true;
            carried = 0;
        } else if (carried > 0) {
            std::memmove(buffer.get(), begin + complete, carried);
        }
    }
}

SandboxState EnterSandbox(const std::string& scenePath)
{
    LimitResources();
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        Fail("PR_SET_NO_NEW_PRIVS");
    SandboxState state;
    state.landlockAbi = LandlockAbi();
    if (state.landlockAbi > 0) {
        LimitFiles(scenePath, state.landlockAbi);
        state.landlock = true;
    }
    FilterSystemCalls();
    return state;
}

} // namespace KovaViewer
