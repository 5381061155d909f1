// An open file descriptor, closed when its owner goes.
//
//     const Kova::FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//     if (file.Get() < 0)
//         return Fail(errno);
#pragma once

#include <unistd.h>

namespace Kova {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : m_descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_descriptor; }

private:
    int m_descriptor;
};

}  // namespace Kova
