#include "snapshot/FileWriting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kova::Snapshot {

namespace {

std::runtime_error FileError(const std::string& what, const std::string& path, int error)
{
    return std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(error));
}

// Closes the descriptor and removes the temporary file unless the write completed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target) : m_path(target + ".XXXXXX")
    {
        m_descriptor = ::mkstemp(m_path.data());
        if (m_descriptor < 0)
            throw FileError("write", target, errno);
    }
    ~TemporaryFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Descriptor() const { return m_descriptor; }
    const std::string& Path() const { return m_path; }
    // Closes the file; answers the error number, or 0.
    int Close()
    {
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result == 0 ? 0 : errno;
    }
    void Keep() { m_kept = true; }

private:
    std::string m_path;
    int m_descriptor = -1;
    bool m_kept = false;
};

void WriteAll(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    TemporaryFile temporary(path);
    // mkstemp creates the file readable by its owner only; a baseline is shared like any file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temporary.Descriptor(), 0666 & ~mask);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t result = ::write(temporary.Descriptor(), data + written, size - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("write", path, errno);
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fsync(temporary.Descriptor()) != 0)
        throw FileError("write", path, errno);
    if (const int error = temporary.Close())
        throw FileError("write", path, error);
    if (::rename(temporary.Path().c_str(), path.c_str()) != 0)
        throw FileError("write", path, errno);
    temporary.Keep();
}

} // namespace

void WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteAll(path, bytes.data(), bytes.size());
}

void WriteFileReplacing(const std::string& path, const std::string& text)
{
    WriteAll(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t maxBytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw FileError("read", path, errno);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    struct stat status {};
    if (::fstat(::fileno(file), &status) != 0)
        throw FileError("read", path, errno);
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("cannot read " + path + ": not a regular file");
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
        throw std::runtime_error("cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw std::runtime_error("cannot read " + path + ": " + (std::ferror(file) ? std::strerror(errno) : "cut short"));
    return bytes;
}

void CreateFolders(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        throw std::runtime_error("cannot create the folder " + path + ": " + error.message());
}

} // namespace Kova::Snapshot
