/*
 * Writes and reads whole files, and turns each failure into a std::runtime_error that holds the
 * path. Both writing overloads view their data as plain bytes and meet in WriteAll. Reading sizes
 * its buffer from the opened file and then fills it.
 */
#include "snapshot/FileWriting.h"

#include "common/AtomicFile.h"
#include "common/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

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
    std::string refusal;
    const Kova::OpenedFile file = Kova::OpenRegularFile(path, &refusal);
    if (!file.descriptor.Valid())
        throw std::runtime_error("cannot read " + path + ": " + refusal);
    // Checked before the buffer is allocated, so maxBytes also bounds the memory; a file of
    // exactly maxBytes passes.
    if (file.size > maxBytes)
        throw std::runtime_error("cannot read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size));
    std::size_t filled = 0;
    // read may return less than asked: 10 bytes may arrive as 6 and then 4. An empty file skips
    // the loop.
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.descriptor.Get(), bytes.data() + filled, bytes.size() - filled);
        // A signal interrupted the call before it read anything, so it is tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileError("read", path, errno);
        // The file ended before the size taken at opening was reached; without this throw the loop
        // would never finish.
        if (count == 0)
            throw std::runtime_error("cannot read " + path + ": cut short");
        filled += static_cast<std::size_t>(count);
    }
    return bytes;
}

void CreateFolders(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // A folder that already exists sets no error.
    if (error)
        throw std::runtime_error("cannot create the folder " + path + ": " + error.message());
}

} // namespace Kova::Snapshot
