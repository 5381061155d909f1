// Where a format check reads a scene file from: memory (the tests, the fuzzer) or an open file
// (the loader), in both cases without holding more of the file than it reads at a time. A check
// reads the file's head up to a bound, then walks on through a small buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KovaViewer {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies up to `size` bytes from `offset`; fewer only at the end. Throws std::runtime_error
    // with the system's reason when the file cannot be read.
    virtual std::size_t ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) const = 0;
};

class MemoryBytes final : public ByteSource {
public:
    MemoryBytes(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    std::size_t ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) const override;

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

// An open regular file, read with pread (the descriptor's offset is left alone); not owned.
class DescriptorBytes final : public ByteSource {
public:
    DescriptorBytes(int descriptor, std::uint64_t size) : m_descriptor(descriptor), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    std::size_t ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) const override;

private:
    int m_descriptor;
    std::uint64_t m_size;
};

// The first bytes of the source, at most `limit` of them.
std::string HeadOf(const ByteSource& source, std::size_t limit);

// Reads a source front to back from an offset, a buffer at a time.
class SequentialReader {
public:
    SequentialReader(const ByteSource& source, std::uint64_t offset);

    std::uint64_t Offset() const { return m_offset; }
    std::uint64_t Left() const { return m_source.Size() - m_offset; }
    // The next byte, or -1 at the end.
    int Peek();
    int Get();
    // Moves on, at most to the end.
    void Skip(std::uint64_t count);
    // Copies the next `size` bytes; false (nothing read) when fewer are left.
    bool Read(unsigned char* into, std::size_t size);

private:
    bool Fill();

    const ByteSource& m_source;
    std::uint64_t m_offset;
    std::vector<unsigned char> m_buffer;
    std::uint64_t m_bufferOffset = 0;  // the file offset of m_buffer[0]
};

} // namespace KovaViewer
