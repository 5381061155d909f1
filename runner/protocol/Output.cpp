/*
 * Sends each text down the first route open to it: an installed redirect, then the queue of a
 * living BackgroundOutput, then the C streams. The queue hands its items to one writer thread,
 * which writes straight to the descriptors, past stdio's buffers. The redirects and the queue
 * pointer are process-wide statics without a lock, so they have to change while no other thread is
 * writing. The text helpers below touch none of this state and work on copies.
 */
#include "Output.h"

#include <QString>

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace KovaScript {

// Writes queued text to standard output and standard error, in the order it was queued, from a
// thread of its own.
class OutputQueue {
public:
    void Start() { m_writer = std::thread([this] { Drain(); }); }

    // The writer returns only once the queue is empty, so the join waits for everything queued
    // before it.
    void Stop()
    {
        {
            // Set under the mutex, so that the writer cannot miss it between testing its condition
            // and going to sleep.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_writer.joinable())
            m_writer.join();
    }

    // Blocks while the limit is reached. The size of the new text is not counted first: with 255
    // MiB waiting, 10 MiB more still go in, and the next caller waits.
    void Add(int descriptor, std::string text)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A reader that stalls for good holds the writer back only once this much waits.
        m_changed.wait(lock, [this] { return m_queuedBytes < MaxQueuedBytes || m_broken; });
        if (m_broken)
            return;
        m_queuedBytes += text.size();
        m_items.emplace_back(descriptor, std::move(text));
        m_changed.notify_all();
    }

private:
    static constexpr std::size_t MaxQueuedBytes = 256u << 20;

    void Drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return !m_items.empty() || m_stopping; });
            if (m_items.empty())
                return;
            std::pair<int, std::string> item = std::move(m_items.front());
            m_items.pop_front();
            // The write runs unlocked, so that Add can go on queueing while a reader is slow; the
            // item has already left the deque.
            lock.unlock();
            const bool written = WriteAll(item.first, item.second);
            lock.lock();
            // An item counts against the limit until its write is over, not just until it is taken
            // out.
            m_queuedBytes -= item.second.size();
            // A reader that went away takes nothing more.
            if (!written && (errno == EPIPE || errno == EBADF))
                m_broken = true;
            m_changed.notify_all();
        }
    }

    // A write may take only part of the text: if 4 of 10 bytes went out, the next call offers the
    // other 6.
    static bool WriteAll(int descriptor, const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            done += static_cast<std::size_t>(count);
        }
        return true;
    }

    std::mutex m_mutex;
    // Both the writer (for items) and Add (for room) wait on this one, hence notify_all
    // everywhere.
    std::condition_variable m_changed;
    std::deque<std::pair<int, std::string>> m_items;
    std::size_t m_queuedBytes = 0;
    bool m_stopping = false;
    bool m_broken = false;
    std::thread m_writer;
};

namespace {

// Does not own the queue; null outside the lifetime of a BackgroundOutput.
OutputQueue*& ActiveQueue()
{
    static OutputQueue* queue = nullptr;
    return queue;
}

std::function<void(const std::string&)>& OutRedirect()
{
    static std::function<void(const std::string&)> redirect;
    return redirect;
}

std::function<void(const std::string&)>& ErrorLineRedirect()
{
    static std::function<void(const std::string&)> redirect;
    return redirect;
}

} // namespace

void WriteOut(const std::string& text)
{
    if (OutRedirect()) {
        OutRedirect()(text);
        return;
    }
    if (OutputQueue* queue = ActiveQueue()) {
        queue->Add(STDOUT_FILENO, text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteOut(const QString& text)
{
    WriteOut(text.toStdString());
}

void WriteErrorLine(const QString& text)
{
    if (ErrorLineRedirect()) {
        ErrorLineRedirect()(text.toStdString());
        return;
    }
    // The line feed joins the text before queueing, so that no other item can come between them.
    const std::string line = text.toStdString() + "\n";
    if (OutputQueue* queue = ActiveQueue()) {
        queue->Add(STDERR_FILENO, line);
        return;
    }
    std::fflush(stdout);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

BackgroundOutput::BackgroundOutput() : m_queue(std::make_unique<OutputQueue>())
{
    // The writer bypasses stdio, so text still buffered there would come out after newer text.
    std::fflush(stdout);
    std::fflush(stderr);
    m_queue->Start();
    ActiveQueue() = m_queue.get();
}

BackgroundOutput::~BackgroundOutput()
{
    // Cleared before the stop, so that later writes use the streams instead of a queue nobody
    // drains.
    ActiveQueue() = nullptr;
    m_queue->Stop();
}

void RedirectOutput(std::function<void(const std::string& text)> out,
                    std::function<void(const std::string& line)> errorLine)
{
    OutRedirect() = std::move(out);
    ErrorLineRedirect() = std::move(errorLine);
}

// A backslash of the text itself stays single, so the result cannot be turned back.
QString VisibleText(const QString& text, bool keepLineFeeds)
{
    QString shown;
    shown.reserve(text.size());
    for (int index = 0; index < text.size(); ++index) {
        const QChar character = text[index];
        const ushort code = character.unicode();
        if (character.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
            shown += character;
            // Takes the low half along, which would otherwise count as a lone surrogate in the
            // next round.
            shown += text[++index];
        } else if (character.isSurrogate()) {
            shown += QChar(QChar::ReplacementCharacter);
        } else if ((code == '\n' && keepLineFeeds) || code == '\t') {
            shown += character;
        } else if (code == '\n') {
            shown += QLatin1String("\\n");
        } else if (code == '\r') {
            shown += QLatin1String("\\r");
        } else if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
            // Two hex digits, padded: code 7 gives \x07.
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        } else {
            shown += character;
        }
    }
    return shown;
}

std::string Utf8Of(const QString& text)
{
    QString whole = text;
    for (int index = 0; index < whole.size(); ++index) {
        const QChar character = whole.at(index);
        if (character.isHighSurrogate() && index + 1 < whole.size() && whole.at(index + 1).isLowSurrogate())
            ++index;
        else if (character.isSurrogate())
            whole[index] = QChar(QChar::ReplacementCharacter);
    }
    return whole.toStdString();
}

QString OneLine(const QString& text)
{
    return text.simplified();
}

QString WithoutTrailingLineFeeds(QString text)
{
    while (text.endsWith('\n'))
        text.chop(1);
    return text;
}

} // namespace KovaScript
