#pragma once
// Text on its way to a file: a growing run of bytes whose appends are inlined, for a writer that
// makes tens of millions of small ones (a name, a quote, a number) between two writes.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

namespace Kova::DebugScriptCommands {

class TextBlock {
public:
    explicit TextBlock(std::size_t capacity = 0) { Reserve(capacity); }

    const char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() { m_size = 0; }
    // Only ever shortens the text.
    void resize(std::size_t size) { m_size = size < m_size ? size : m_size; }

    void append(const char* text, std::size_t count)
    {
        char* at = Extend(count);
        std::memcpy(at, text, count);
    }
    void append(std::size_t count, char character)
    {
        char* at = Extend(count);
        std::memset(at, character, count);
    }
    void push_back(char character) { *Extend(1) = character; }
    TextBlock& operator+=(char character)
    {
        push_back(character);
        return *this;
    }
    TextBlock& operator+=(const std::string& text)
    {
        append(text.data(), text.size());
        return *this;
    }
    template <std::size_t N>
    TextBlock& operator+=(const char (&literal)[N])
    {
        append(literal, N - 1);
        return *this;
    }

    // Room for `count` more bytes at the end, counted in the size; resize gives back what is not
    // used.
    char* Extend(std::size_t count)
    {
        if (m_capacity - m_size < count)
            Reserve(2 * (m_size + count));
        char* at = m_data.get() + m_size;
        m_size += count;
        return at;
    }

private:
    void Reserve(std::size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (m_size > 0)
            std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace Kova::DebugScriptCommands
