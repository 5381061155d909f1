#include "RegularFile.h"

#include "FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Kova {
namespace {

bool Fail(const char* text, std::string* error)
{
    if (error != nullptr)
        *error = text;
    return false;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::string& bytes, std::string* error)
{
    bytes.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0)
        return Fail(std::strerror(errno), error);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return Fail(std::strerror(errno), error);
    if (!S_ISREG(status.st_mode))
        return Fail(S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file", error);

    // The size is a hint: the file may grow or shrink while it is read.
    std::size_t filled = 0;
    bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(file.Get(), &bytes[filled], bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            bytes.clear();
            return Fail(std::strerror(code), error);
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return true;
}

}  // namespace Kova
