#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace Kova {
namespace {

AtomicWriteTestHooks g_hooks;

int CloseFile(int descriptor)
{
    return g_hooks.close != nullptr ? g_hooks.close(descriptor) : ::close(descriptor);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint64_t Mixed(std::uint64_t value)
{
    // splitmix64's finaliser: neighbouring counts give unrelated names.
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

std::string TemporaryName(const std::string& path)
{
    // No thread_local state: this code is linked into a plug-in, which is to need nothing of the
    // dynamic loader's thread-local storage support. O_EXCL makes a clash harmless in any case.
    static const std::uint64_t seed = std::random_device{}() ^ static_cast<std::uint64_t>(getpid()) << 32;
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t value = Mixed(seed ^ Mixed(counter.fetch_add(1) ^ now));
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(value & 0xffffffffffffULL));
    std::string name = NameOf(path);
    // Keep the temporary name within NAME_MAX however long the target's name is.
    if (name.size() > 200)
        name.resize(200);
    return FolderOf(path) + "/." + name + suffix + ".tmp";
}

// Writes at `offset` when it is not negative, else at the file's position.
bool WriteAll(int descriptor, const char* data, std::size_t size, int* code, off_t offset = -1)
{
    while (size > 0) {
        const ssize_t written = offset < 0 ? ::write(descriptor, data, size) : ::pwrite(descriptor, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *code = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

// The whole file behind `descriptor`, from its start; false with errno's code when it cannot be read.
bool ReadAll(int descriptor, std::string* bytes, int* code)
{
    bytes->clear();
    char buffer[65536];
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            *code = errno;
            return false;
        }
        if (count == 0)
            return true;
        bytes->append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path)
    : m_path(std::move(path))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_descriptor >= 0)
        CloseFile(m_descriptor);
    if (!m_committed && !m_direct && !m_writingPath.empty())
        ::unlink(m_writingPath.c_str());
}

bool AtomicFileWriter::Fail(int code, std::string* error, const char* context)
{
    m_failed = true;
    if (error != nullptr)
        *error = std::string(std::strerror(code)) + (context != nullptr ? context : "");
    return false;
}

bool AtomicFileWriter::Open(std::string* error)
{
    if (m_failed || m_descriptor >= 0 || m_committed)
        return Fail(EINVAL, error);
    if (m_path.empty())
        return Fail(ENOENT, error);

    struct stat target {};
    const bool exists = ::lstat(m_path.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
        if (S_ISDIR(target.st_mode))
            return Fail(EISDIR, error);
        m_direct = true;
        m_writingPath = m_path;
        m_descriptor = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (m_descriptor < 0)
            return Fail(errno, error);
        // Non-blocking only for the open (a FIFO with no reader must not hang it).
        ::fcntl(m_descriptor, F_SETFL, 0);
        return true;
    }

    const mode_t mode = exists && S_ISREG(target.st_mode) ? (target.st_mode & 07777) : 0666;
    int code = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string temporary = TemporaryName(m_path);
        if (g_hooks.beforeCreating != nullptr)
            g_hooks.beforeCreating(temporary);
        m_descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_descriptor >= 0) {
            m_writingPath = temporary;
            // The file is created private and given its final permissions (the old file's, or
            // the usual ones under the umask) before it takes the target's place.
            mode_t finalMode = mode;
            if (!(exists && S_ISREG(target.st_mode))) {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                finalMode = mode & ~mask;
            }
            ::fchmod(m_descriptor, finalMode);
            if (g_hooks.created != nullptr)
                g_hooks.created(m_writingPath);
            return true;
        }
        code = errno;
        if (code != EEXIST)
            break;
    }

    // The folder refuses new files: rewrite an existing, writable regular file in place, at
    // Commit, once its new size is reserved. Nothing of it changes before then.
    if ((code == EACCES || code == EPERM || code == EROFS) && exists && S_ISREG(target.st_mode) &&
        ::access(m_path.c_str(), W_OK) == 0) {
        m_descriptor = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (m_descriptor >= 0) {
            m_direct = true;
            m_inPlace = true;
            m_writingPath = m_path;
            return true;
        }
        code = errno;
    }
    return Fail(code, error);
}

bool AtomicFileWriter::CommitInPlace(std::string* error)
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    const auto failWith = [&](int code, const char* context) {
        CloseFile(descriptor);
        return Fail(code, error, context);
    };
    // The old bytes, to put back should a write fail after all.
    std::string old;
    int code = 0;
    if (!ReadAll(descriptor, &old, &code))
        return failWith(code, " (reading the file to rewrite it in place, as its folder takes no new file)");
    if (!m_held.empty()) {
        // fallocate itself, not posix_fallocate: where the file system cannot reserve, the
        // library's stand-in would write blocks instead, which reserves nothing on every file
        // system and cuts nothing only by luck.
        if (::fallocate(descriptor, 0, 0, static_cast<off_t>(m_held.size())) != 0)
            return failWith(errno, " (its folder takes no new file, and its new size could not be reserved to "
                                      "rewrite it in place; the old file is kept as it was)");
    }
    if (!WriteAll(descriptor, m_held.data(), m_held.size(), &code, 0) ||
        ::ftruncate(descriptor, static_cast<off_t>(m_held.size())) != 0) {
        if (code == 0)
            code = errno;
        // Space for the old bytes was there before; the reservation keeps at least as much.
        int ignored = 0;
        const bool restored = WriteAll(descriptor, old.data(), old.size(), &ignored, 0) &&
                              ::ftruncate(descriptor, static_cast<off_t>(old.size())) == 0;
        return failWith(code, restored ? " (rewriting it in place; the old file was put back)"
                                       : " (rewriting it in place; the old file could not be put back)");
    }
    if (CloseFile(descriptor) != 0)
        return Fail(errno, error);
    m_committed = true;
    return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size, std::string* error)
{
    if (m_failed || m_descriptor < 0)
        return Fail(EBADF, error);
    if (m_inPlace) {
        m_held.append(static_cast<const char*>(data), size);
        return true;
    }
    int code = 0;
    if (!WriteAll(m_descriptor, static_cast<const char*>(data), size, &code))
        return Fail(code, error);
    return true;
}

bool AtomicFileWriter::Commit(std::string* error)
{
    if (m_failed || m_descriptor < 0)
        return Fail(EBADF, error);
    if (m_inPlace)
        return CommitInPlace(error);
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    // A failed close may mean bytes that never reached the disk: the temporary file must not
    // take the target's place then.
    if (CloseFile(descriptor) != 0)
        return Fail(errno, error);
    if (!m_direct && ::rename(m_writingPath.c_str(), m_path.c_str()) != 0)
        return Fail(errno, error);
    m_committed = true;
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error)
{
    AtomicFileWriter writer(path);
    return writer.Open(error) && writer.Write(bytes.data(), bytes.size(), error) && writer.Commit(error);
}

bool CanWriteFile(const std::string& path, std::string* error)
{
    AtomicFileWriter writer(path);
    return writer.Open(error);  // the destructor removes the temporary file
}

void SetAtomicWriteHookForTesting(AtomicWriteHook hook)
{
    g_hooks.created = hook;
}

void SetAtomicWriteHooksForTesting(const AtomicWriteTestHooks& hooks)
{
    g_hooks = hooks;
}

}  // namespace Kova
