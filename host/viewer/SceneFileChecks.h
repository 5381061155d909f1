#pragma once
// What the viewer checks itself before a scene file goes to the loader process.
//
// Only regular files are read: a directory, FIFO, socket or device is refused before anything
// opens it for reading (a FIFO would block for ever, a device never end).
//
// Formats that declare counts in a header are refused at once when the counts need more bytes
// than the file holds, counting the fewest bytes an entry can take in that format (even where
// Assimp would pad the missing entries and allocate for all of them): PLY (its header read the
// way Assimp reads it: any first line starting "ply" in any case, lone CR line ends, unknown
// header lines skipped; each list's count against the rest of its line or data; and a header
// without "end_header", on whose last line Assimp would go round for ever), OFF
// (vertex and face counts against the bytes after the header) and binary STL (a triangle count
// that Assimp's 32-bit size arithmetic would wrap onto the file's size). Whatever these checks
// cannot decide is left to the loader process and its limits.

#include <cstddef>
#include <string>

namespace KovaViewer {

// Throws std::runtime_error with the reason, without the file's name: "not a regular file
// (a FIFO)", the system's error for a file that cannot be opened, or a count's refusal.
void CheckSceneFile(const std::string& path);

// The count checks alone, on a file's bytes; the format follows the path's extension.
void CheckSceneBytes(const std::string& path, const unsigned char* data, std::size_t size);

} // namespace KovaViewer
