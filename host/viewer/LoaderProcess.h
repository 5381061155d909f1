#pragma once
// Running kova-scene-loader on one file: a child process (spawned, never a bare fork of the
// viewer, which holds GL contexts and threads) under a wall-clock limit and a limit on its
// resident memory, sending its data through a shared memory file.

#include "KovaViewer/ViewerSession.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace KovaViewer {

// The loader's data, mapped read-only; unmapped when destroyed.
class LoaderData {
public:
    LoaderData(const unsigned char* bytes, std::size_t size, std::string outputNote)
        : m_bytes(bytes), m_size(size), m_outputNote(std::move(outputNote))
    {
    }
    ~LoaderData();
    LoaderData(LoaderData&& other) noexcept
        : m_bytes(other.m_bytes), m_size(other.m_size), m_outputNote(std::move(other.m_outputNote))
    {
        other.m_bytes = nullptr;
        other.m_size = 0;
    }
    LoaderData(const LoaderData&) = delete;
    LoaderData& operator=(const LoaderData&) = delete;
    LoaderData& operator=(LoaderData&&) = delete;

    const unsigned char* Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_size; }
    // What the loader printed, for the end of a reason the data gives (a refusal, a scene that
    // does not hold together): LoaderOutputNote's text, "" when it printed nothing.
    const std::string& OutputNote() const { return m_outputNote; }

private:
    const unsigned char* m_bytes;
    std::size_t m_size;
    std::string m_outputNote;
};

// Where kova-scene-loader is: <library dir>/../libexec/kova/ when installed, else beside
// libKovaViewer (the build tree). Throws std::runtime_error naming both places when it is in
// neither.
std::string SceneLoaderPath();

// " (the loader wrote: LINES)", or "" for no lines.
std::string LoaderOutputNote(const std::string& lines);

// Text shown on one line: control characters as \n, \r, \t or \xNN, and every byte that does
// not begin a well-formed UTF-8 sequence as \xNN, so that a file name with a line feed or
// invalid bytes in it is still one line of text naming it exactly.
std::string EscapedForOneLine(const std::string& text);

// Runs the loader on path. Throws std::runtime_error with the reason, without the file's name,
// when it cannot start, crashes, stops with an error status or is ended at a limit; the last
// lines the loader printed end the reason. A loader that its sandbox ends for a forbidden
// system call fails with "the loader tried a forbidden system call (NAME)".
LoaderData RunSceneLoader(const std::string& path, const LoadLimits& limits);

// The same with the loader program given (a test build of it) and NAME=VALUE entries added to
// its environment.
LoaderData RunSceneLoaderProgram(const std::string& loader, const std::string& path, const LoadLimits& limits,
                                 const std::vector<std::string>& environment);

// The name of this machine's system call of that number ("execve"); nullptr when unknown.
const char* SystemCallName(long number);

} // namespace KovaViewer
