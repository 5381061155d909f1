#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Kova {
namespace {

void SetError(const std::string& text, std::string* error)
{
    if (error != nullptr)
        *error = text;
}

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "of an unknown kind";
}

}  // namespace

std::string NotRegularFileText(mode_t mode)
{
    return std::string("not a regular file (") + KindOf(mode) + ")";
}

OpenedFile OpenRegularFile(const std::string& path, std::string* error)
{
    OpenedFile opened;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.Valid()) {
        // A socket cannot be opened at all (ENXIO): it is named by its kind like the others.
        const int openError = errno;
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            SetError(NotRegularFileText(status.st_mode), error);
        else
            SetError(std::strerror(openError), error);
        return opened;
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        SetError(std::strerror(errno), error);
        return opened;
    }
    if (!S_ISREG(status.st_mode)) {
        SetError(NotRegularFileText(status.st_mode), error);
        return opened;
    }
    // Reads of a regular file never wait anyway; clear the flag for readers that hand the
    // descriptor on.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK);
    opened.descriptor = std::move(file);
    opened.size = static_cast<std::uint64_t>(status.st_size);
    return opened;
}

bool ReadRegularFile(const std::string& path, std::string& bytes, std::string* error)
{
    bytes.clear();
    const OpenedFile file = OpenRegularFile(path, error);
    if (!file.descriptor.Valid())
        return false;

    // The size is a hint: the file may grow or shrink while it is read.
    std::size_t filled = 0;
    bytes.resize(static_cast<std::size_t>(file.size) + 1);
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(file.descriptor.Get(), &bytes[filled], bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            bytes.clear();
            SetError(std::strerror(code), error);
            return false;
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return true;
}

}  // namespace Kova
