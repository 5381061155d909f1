#pragma once
// Writing and reading the files a snapshot keeps: baselines, actual and diff images, reports.
// Files are written through the project's atomic writer: a reader (or a run cut short) sees the
// old file or the new one, never half of one.

#include <cstdint>
#include <string>
#include <vector>

namespace Kova::Snapshot {

// Throws std::runtime_error naming the path and the cause when the file cannot be written.
void WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFileReplacing(const std::string& path, const std::string& text);

// Throws std::runtime_error naming the path and the cause when the file cannot be read, or is
// larger than maxBytes.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t maxBytes);

// Creates the folder and its missing parents; throws std::runtime_error naming the path.
void CreateFolders(const std::string& path);

} // namespace Kova::Snapshot
