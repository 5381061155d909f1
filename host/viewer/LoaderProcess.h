#pragma once
// Running kova-scene-loader on one file: a child process (spawned, never a bare fork of the
// viewer, which holds GL contexts and threads) under a wall-clock limit and a limit on its
// resident memory, sending its data through a shared memory file.

#include "KovaViewer/ViewerSession.h"

#include <cstddef>
#include <string>

namespace KovaViewer {

// The loader's data, mapped read-only; unmapped when destroyed.
class LoaderData {
public:
    LoaderData(const unsigned char* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    ~LoaderData();
    LoaderData(LoaderData&& other) noexcept : m_bytes(other.m_bytes), m_size(other.m_size)
    {
        other.m_bytes = nullptr;
        other.m_size = 0;
    }
    LoaderData(const LoaderData&) = delete;
    LoaderData& operator=(const LoaderData&) = delete;
    LoaderData& operator=(LoaderData&&) = delete;

    const unsigned char* Bytes() const { return m_bytes; }
    std::size_t Size() const { return m_size; }

private:
    const unsigned char* m_bytes;
    std::size_t m_size;
};

// Where kova-scene-loader is: <library dir>/../libexec/kova/ when installed, else beside
// libKovaViewer (the build tree). Throws std::runtime_error naming both places when it is in
// neither.
std::string SceneLoaderPath();

// Runs the loader on path. Throws std::runtime_error with the reason, without the file's name,
// when it cannot start, crashes, stops with an error status or is ended at a limit.
LoaderData RunSceneLoader(const std::string& path, const LoadLimits& limits);

} // namespace KovaViewer
