// Opening and reading files a user names, which must be regular files.
//
// A path a user names may be a directory, a FIFO, a device or a socket. Reading /dev/zero never
// ends, and opening a FIFO with no writer blocks for ever; a reader of files a user keeps wants
// none of that. The file is opened without blocking and checked on the open descriptor, so
// nothing is read from anything but a regular file. Every reader of a user's file (scripts,
// scene files, reports, baselines, plug-ins) goes through here.
//
//     std::string bytes, error;
//     if (!Kova::ReadRegularFile("base.xml", bytes, &error))
//         report("cannot read base.xml: " + error);   // "not a regular file (a FIFO)"
#pragma once

#include "FileDescriptor.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Kova {

// "not a regular file (a FIFO)", "(a directory)", "(a socket)", "(a character device)",
// "(a block device)": why a file of this mode is refused.
std::string NotRegularFileText(mode_t mode);

struct OpenedFile {
    FileDescriptor descriptor;
    std::uint64_t size = 0;
};

// Opens the path for reading: non-blocking (then back to blocking reads), close-on-exec, and
// only when it is a regular file. Answers an invalid descriptor and sets `error` (the system's
// text, or NotRegularFileText) otherwise. The descriptor reads from the start.
OpenedFile OpenRegularFile(const std::string& path, std::string* error = nullptr);

// Answers false and sets `error` when the path cannot be opened, is not a regular file, or
// fails to read. Paths are UTF-8 byte strings.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::string* error = nullptr);

}  // namespace Kova
