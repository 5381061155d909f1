#pragma once
// What the loader checks of a scene file before Assimp reads it, in the loader process and so
// under its time and memory limits.
//
// Only regular files are read: a directory, FIFO, socket or device is refused before anything
// reads from it (a FIFO would block for ever, a device never end).
//
// Formats that declare counts in a header are refused at once when the counts need more bytes
// than the file holds, counting the fewest bytes an entry can take in that format (even where
// Assimp would pad the missing entries and allocate for all of them). One check per format
// (PlyCheck.cpp, OffCheck.cpp, StlCheck.cpp), chosen by the path's extension from the table in
// SceneFileChecks.cpp; each reads a bounded head of the file and walks the rest, if at all,
// through a small buffer. Whatever the checks cannot decide is left to Assimp and the limits.

#include "common/RegularFile.h"

#include <cstddef>
#include <string>

namespace KovaViewer {

// Opens the path through Kova::OpenRegularFile and checks it. Throws std::runtime_error with
// the reason, without the file's name: "not a regular file (a FIFO)", the system's error for a
// file that cannot be opened, or a count's refusal. Answers the open file.
Kova::OpenedFile CheckSceneFile(const std::string& path);

// The count checks alone, on a file open for reading or on a file's bytes; the format follows
// the path's extension.
void CheckSceneFile(const std::string& path, const Kova::OpenedFile& file);
void CheckSceneBytes(const std::string& path, const unsigned char* data, std::size_t size);

} // namespace KovaViewer
