#include "snapshot/FileWriting.h"

#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace Kova::Snapshot {

namespace {

std::runtime_error FileError(const std::string& what, const std::string& path, int error)
{
    return std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(error));
}

void WriteAll(const std::string& path, std::string_view bytes)
{
    std::string error;
    if (!WriteFileAtomically(path, bytes, &error))
        throw std::runtime_error("cannot write " + path + ": " + error);
}

} // namespace

void WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteAll(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void WriteFileReplacing(const std::string& path, const std::string& text) { WriteAll(path, text); }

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
