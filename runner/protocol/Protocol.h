#pragma once
// What the coordinator and its workers say to each other over a pair of pipes. Each message is
// length-framed: a 32-bit byte count (host order: both ends are the same executable), a type
// byte, then fields, each a 32-bit byte count and that many bytes (UTF-8 text, or the UTF-16
// units of test names and failure texts).
//
//   coordinator -> worker   Run(index, name, path, code); closing the pipe asks the worker to exit
//   worker -> coordinator   PluginsLoaded, then Ready or StartFailed(reason)
//                           then per script: Output(text), ErrorLine(line), TestBegin(name),
//                           TestEnd(name, passed, message, seconds, of the script), Snapshot(outcome as
//                           JSON: the files to write, the baselines updated, the attachment),
//                           and last Result(...)

#include "TestResults.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KovaScript {

// The descriptors a worker finds open: commands arrive on standard input, messages leave here.
constexpr int WorkerMessageDescriptor = 3;

enum class MessageType : std::uint8_t {
    Ready = 1,
    StartFailed = 2,
    Output = 3,
    ErrorLine = 4,
    TestBegin = 5,
    TestEnd = 6,
    Result = 7,
    PluginsLoaded = 8,
    Snapshot = 9,
    Run = 10,
};

struct Message {
    MessageType type = MessageType::Ready;
    std::vector<std::string> fields;

    QString Text(std::size_t index) const;
    // A field written by TextField: UTF-16 as it was, lone surrogates included (a script's test
    // names and failure texts may hold them; JUnit then replaces them, standard output as ever).
    QString Utf16Text(std::size_t index) const;
};

std::string TextField(const QString& text);

// A frame larger than this is a broken peer, not a message.
constexpr std::uint32_t MaxFrameBytes = 1u << 30;

std::string EncodeMessage(const Message& message);

// Collects bytes as they arrive and hands out whole messages. A malformed frame makes the
// stream broken for good.
class MessageReader {
public:
    void Append(const char* data, std::size_t size) { m_buffer.append(data, size); }
    // The next whole message, if one has arrived.
    std::optional<Message> Next();
    bool Broken() const { return m_broken; }
    bool Empty() const { return m_buffer.size() == m_consumed; }

private:
    std::string m_buffer;
    std::size_t m_consumed = 0;
    bool m_broken = false;
};

// Blocking reads and writes on a descriptor, retried on EINTR. Read answers false at the end of
// the stream or on an error.
bool WriteAll(int descriptor, const std::string& bytes);
bool ReadMessage(int descriptor, MessageReader& reader, Message& message);

// A test's result and a script's result as fields.
void AppendTest(std::vector<std::string>& fields, const TestResult& test);
TestResult TestAt(const Message& message, std::size_t& index);
Message ResultMessage(const ScriptResult& result);
ScriptResult ResultOf(const Message& message);

} // namespace KovaScript
