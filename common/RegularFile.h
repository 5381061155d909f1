// Reading a whole file that must be a regular file.
//
// A path a user names may be a directory, a FIFO, a device or a socket. Reading /dev/zero never
// ends, and opening a FIFO with no writer blocks for ever; a reader of files a user keeps wants
// none of that. The file is opened without blocking and checked on the open descriptor, so
// nothing is read from anything but a regular file.
//
//     std::string bytes, error;
//     if (!Kova::ReadRegularFile("base.xml", bytes, &error))
//         report("cannot read base.xml: " + error);
#pragma once

#include <string>

namespace Kova {

// Answers false and sets `error` (the system's text, or "not a regular file") when the path
// cannot be opened, is not a regular file, or fails to read. Paths are UTF-8 byte strings.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::string* error = nullptr);

}  // namespace Kova
