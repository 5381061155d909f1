/*
 * Copies byte ranges out of memory or an open file, and lets a reader walk either one front to
 * back through a small buffer. Both sources return a short count at the end of the data instead of
 * failing. The reader's Read goes through Get and Peek to Fill, which alone loads the buffer,
 * while Skip only moves the offset.
 */
#include "ByteSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace KovaViewer {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

} // namespace

std::size_t MemoryBytes::ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) const
{
    // Checked first, because the unsigned subtraction below would wrap for an offset past the end.
    if (offset >= m_size)
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_size - offset));
    std::memcpy(into, m_data + offset, count);
    return count;
}

std::size_t DescriptorBytes::ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) const
{
    std::size_t done = 0;
    while (done < size && offset + done < m_size) {
        const ssize_t got = ::pread(m_descriptor, into + done, size - done, static_cast<off_t>(offset + done));
        // done is unchanged, so an interrupted read is retried at the same position.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::runtime_error(std::string("cannot read the file: ") + std::strerror(errno));
        if (got == 0)
            break;  // shorter now than when it was opened
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::string HeadOf(const ByteSource& source, std::size_t limit)
{
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(limit, source.Size())), '\0');
    // Drops the zero bytes left over when the source delivers less than its Size().
    head.resize(source.ReadAt(0, reinterpret_cast<unsigned char*>(&head[0]), head.size()));
    return head;
}

SequentialReader::SequentialReader(const ByteSource& source, std::uint64_t offset)
    : m_source(source), m_offset(std::min(offset, source.Size()))
{
}

bool SequentialReader::Fill()
{
    // An empty buffer fails this test, so the first call loads. With 65536 bytes loaded from
    // offset 0, offset 65535 is still served and 65536 reloads.
    if (m_offset >= m_bufferOffset && m_offset < m_bufferOffset + m_buffer.size())
        return true;
    m_buffer.resize(kBufferBytes);
    m_buffer.resize(m_source.ReadAt(m_offset, m_buffer.data(), m_buffer.size()));
    m_bufferOffset = m_offset;
    return !m_buffer.empty();
}

int SequentialReader::Peek()
{
    if (m_offset >= m_source.Size() || !Fill())
        return -1;
    return m_buffer[static_cast<std::size_t>(m_offset - m_bufferOffset)];
}

int SequentialReader::Get()
{
    const int byte = Peek();
    if (byte >= 0)
        ++m_offset;
    return byte;
}

void SequentialReader::Skip(std::uint64_t count)
{
    // Clamping keeps m_offset within Size(), or Left() would wrap: at offset 60 of 100, Skip(50)
    // moves 40.
    m_offset += std::min(count, Left());
}

bool SequentialReader::Read(unsigned char* into, std::size_t size)
{
    if (Left() < size)
        return false;
    for (std::size_t i = 0; i < size; ++i) {
        const int byte = Get();
        // Reached when a file has shrunk since its size was taken, as Left() still counts the old
        // size.
        if (byte < 0)
            return false;
        into[i] = static_cast<unsigned char>(byte);
    }
    return true;
}

} // namespace KovaViewer
