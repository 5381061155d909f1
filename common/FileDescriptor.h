// An open file descriptor, closed when its owner goes.
//
//     const Kova::FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//     if (file.Get() < 0)
//         return Fail(errno);
#pragma once

#include <unistd.h>

#include <utility>

namespace Kova {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_descriptor = std::exchange(other.m_descriptor, -1);
        }
        return *this;
    }

    int Get() const { return m_descriptor; }
    bool Valid() const { return m_descriptor >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(m_descriptor, -1); }
    void Reset(int descriptor = -1)
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = descriptor;
    }

private:
    int m_descriptor;
};

}  // namespace Kova
