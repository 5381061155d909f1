// Whole-file saves that never leave a torn or half-old file behind.
//
// The bytes go to a temporary file created exclusively (O_EXCL) in the target's folder; once all
// of them are written the temporary file is renamed over the target. A reader therefore sees the
// old file or the new one, whole, and a failed save leaves the old file exactly as it was.
//
// - A symlink at the target is replaced by the new file, never followed.
// - A target that exists and is neither a regular file nor a symlink (a device such as /dev/null
//   or /dev/full, a FIFO) is written directly, as an ordinary open-and-write would.
// - Where the folder refuses the temporary file (no write permission) but the target is an
//   existing, writable regular file, the target is rewritten in place: the one case that is not
//   atomic, kept so that a save that worked before still works. The bytes are held until Commit,
//   which first reserves the new size on disk (fallocate) and refuses, leaving the old file
//   untouched, when it cannot: a full disk or a size limit never leaves half a file. A write that
//   fails after the reservation puts the old bytes back.
// - A regular file that is replaced keeps its permission bits.
//
//     std::string error;
//     if (!Kova::WriteFileAtomically("results.xml", bytes, &error))
//         report("cannot write results.xml: " + error);
//
// Paths are byte strings (UTF-8 on Linux), passed to the system unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Kova {

class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter();  // an uncommitted temporary file is removed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Each call answers false and sets `error` (the system's text for the cause) on failure;
    // after a failure the writer is spent and Commit answers false.
    bool Open(std::string* error = nullptr);
    bool Write(const void* data, std::size_t size, std::string* error = nullptr);
    bool Commit(std::string* error = nullptr);

    // The file being written: the temporary file, or the target when written directly.
    const std::string& WritingPath() const { return m_writingPath; }

private:
    bool Fail(int code, std::string* error, const char* context = nullptr);
    bool CommitInPlace(std::string* error);

    std::string m_path;
    std::string m_writingPath;
    int m_descriptor = -1;
    bool m_direct = false;   // writing the target itself (device, or in place)
    bool m_inPlace = false;  // the target rewritten in place: the bytes wait in m_held until Commit
    std::string m_held;
    bool m_failed = false;
    bool m_committed = false;
};

// Open, Write and Commit in one call.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Whether a file could be saved at `path` now: creates and removes the temporary file (or, for a
// target written directly, opens it for writing). For callers that must know before doing work
// whose result they would otherwise lose.
bool CanWriteFile(const std::string& path, std::string* error = nullptr);

// Test hook: called with the temporary file's path once it exists, before anything is written.
using AtomicWriteHook = void (*)(const std::string& temporaryPath);
void SetAtomicWriteHookForTesting(AtomicWriteHook hook);

// Test hooks for what a test cannot arrange from outside; each one left null is not called.
struct AtomicWriteTestHooks {
    // Called with each temporary name just before the writer tries to create it, so that a test
    // can take the name first.
    AtomicWriteHook beforeCreating = nullptr;
    // Called once the temporary file exists, before anything is written (as SetAtomicWriteHookForTesting).
    AtomicWriteHook created = nullptr;
    // Closes the file written in place of close(2), so that a test can make the close fail.
    int (*close)(int descriptor) = nullptr;
};
void SetAtomicWriteHooksForTesting(const AtomicWriteTestHooks& hooks);

}  // namespace Kova
