/*
 * Carries messages between processes as length-prefixed frames over file descriptors. A frame is a
 * four-byte length and a body: one type byte, then each field behind a four-byte length of its
 * own. EncodeMessage builds what WriteAll sends; ReadMessage feeds received bytes to a
 * MessageReader until Next yields a whole message. Script results sit on top as plain fields known
 * only by position, so writer and reader must change together. Lengths and UTF-16 text are in the
 * machine's byte order, which both ends have to share.
 */
#include "Protocol.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace KovaScript {
namespace {

void AppendCount(std::string& bytes, std::uint32_t count)
{
    char raw[sizeof count];
    std::memcpy(raw, &count, sizeof count);
    bytes.append(raw, sizeof raw);
}

// Copies because the position need not be aligned; the caller makes sure that four bytes are
// there.
std::uint32_t CountAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + at, sizeof count);
    return count;
}

// 17 significant digits bring back exactly the same double.
std::string Number(double value)
{
    return QString::number(value, 'g', 17).toStdString();
}

// A field that is not there reads as empty, so decoding a short message never goes out of range.
const std::string& FieldAt(const Message& message, std::size_t index)
{
    static const std::string none;
    return index < message.fields.size() ? message.fields[index] : none;
}

} // namespace

QString Message::Text(std::size_t index) const
{
    return QString::fromStdString(FieldAt(*this, index));
}

// The size is rounded down to whole units: a field of 5 bytes gives 2 characters.
QString Message::Utf16Text(std::size_t index) const
{
    const std::string& field = FieldAt(*this, index);
    QString text(static_cast<int>(field.size() / sizeof(char16_t)), Qt::Uninitialized);
    std::memcpy(text.data(), field.data(), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
    return text;
}

// Raw UTF-16 units rather than UTF-8, so that a lone surrogate arrives unchanged.
std::string TextField(const QString& text)
{
    return std::string(reinterpret_cast<const char*>(text.utf16()), static_cast<std::size_t>(text.size()) * sizeof(char16_t));
}

// A message with the single field "ab" has a body of 1 + 4 + 2 = 7 bytes and a frame of 11.
std::string EncodeMessage(const Message& message)
{
    std::string body(1, static_cast<char>(message.type));
    for (const std::string& field : message.fields) {
        AppendCount(body, static_cast<std::uint32_t>(field.size()));
        body += field;
    }
    std::string frame;
    AppendCount(frame, static_cast<std::uint32_t>(body.size()));
    return frame + body;
}

// No message means either that more bytes are needed or that the stream is broken, which Broken()
// tells apart. A broken stream stays so, since the start of the next frame is no longer known.
std::optional<Message> MessageReader::Next()
{
    if (m_broken)
        return std::nullopt;
    const std::size_t available = m_buffer.size() - m_consumed;
    if (available < sizeof(std::uint32_t))
        return std::nullopt;
    const std::uint32_t length = CountAt(m_buffer, m_consumed);
    // Even a message without fields has its type byte, so a length of zero is invalid.
    if (length == 0 || length > MaxFrameBytes) {
        m_broken = true;
        return std::nullopt;
    }
    // Nothing is consumed yet: the next call reads the same length again once more bytes have
    // come.
    if (available - sizeof(std::uint32_t) < length)
        return std::nullopt;
    const std::size_t start = m_consumed + sizeof(std::uint32_t);
    const std::size_t end = start + length;
    Message message;
    message.type = static_cast<MessageType>(static_cast<std::uint8_t>(m_buffer[start]));
    std::size_t at = start + 1;
    while (at < end) {
        if (end - at < sizeof(std::uint32_t)) {
            m_broken = true;
            return std::nullopt;
        }
        const std::uint32_t size = CountAt(m_buffer, at);
        at += sizeof(std::uint32_t);
        // Compared with what is left of this frame, so that a field cannot reach into the next
        // one.
        if (size > end - at) {
            m_broken = true;
            return std::nullopt;
        }
        message.fields.emplace_back(m_buffer, at, size);
        at += size;
    }
    m_consumed = end;
    // Keeps the buffer from growing with everything ever read.
    if (m_consumed > 65536 && m_consumed * 2 > m_buffer.size()) {
        // With 100000 of 150000 bytes consumed, the 50000 left move to the front; with 100000 of
        // 300000 they stay, which avoids moving a long rest for little gain.
        m_buffer.erase(0, m_consumed);
        m_consumed = 0;
    }
    return message;
}

bool WriteAll(int descriptor, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Asks the reader first, as one read may have brought several messages and another read could
// block. False means end of input, a failed read or a broken stream.
bool ReadMessage(int descriptor, MessageReader& reader, Message& message)
{
    while (true) {
        if (std::optional<Message> next = reader.Next()) {
            message = std::move(*next);
            return true;
        }
        if (reader.Broken())
            return false;
        char buffer[65536];
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        reader.Append(buffer, static_cast<std::size_t>(count));
    }
}

// The fields of one test, as AppendTest writes them.
constexpr std::size_t TestFieldCount = 8;

// The order and number of fields must match TestAt and TestFieldCount.
void AppendTest(std::vector<std::string>& fields, const TestResult& test)
{
    fields.push_back(TextField(test.name));
    fields.push_back(test.passed ? "1" : "0");
    fields.push_back(TextField(test.message));
    fields.push_back(Number(test.seconds));
    fields.push_back(std::to_string(test.line));
    fields.push_back(TextField(test.codeFrame));
    fields.push_back(test.skipped ? "1" : "0");
    fields.push_back(TextField(test.annotation));
}

// Leaves index at the first field of the next test.
TestResult TestAt(const Message& message, std::size_t& index)
{
    TestResult test;
    test.name = message.Utf16Text(index++);
    test.passed = FieldAt(message, index++) == "1";
    test.message = message.Utf16Text(index++);
    test.seconds = message.Text(index++).toDouble();
    test.line = message.Text(index++).toInt();
    test.codeFrame = message.Utf16Text(index++);
    test.skipped = FieldAt(message, index++) == "1";
    test.annotation = message.Utf16Text(index++);
    return test;
}

// Two leading fields, then eight for each test: three tests make 26 fields.
Message ResultMessage(const ScriptResult& result)
{
    Message message{MessageType::Result, {Number(result.seconds), std::to_string(result.tests.size())}};
    for (const TestResult& test : result.tests)
        AppendTest(message.fields, test);
    return message;
}

ScriptResult ResultOf(const Message& message)
{
    ScriptResult result;
    result.seconds = message.Text(0).toDouble();
    const std::size_t count = message.Text(1).toULongLong();
    std::size_t index = 2;
    // The count received is not enough by itself: if it says 5 but there are 26 fields, the tests
    // at 2, 10 and 18 are read and the loop ends.
    for (std::size_t test = 0; test < count && index + TestFieldCount <= message.fields.size(); ++test)
        result.tests.push_back(TestAt(message, index));
    return result;
}

} // namespace KovaScript
