#pragma once
// Every line kova-script writes goes through these two functions, so that text printed by
// scripts, by commands (PrintMessage) and by the runner itself keeps its order on standard
// output, and so that standard error never overtakes output written before it.

#include <functional>
#include <memory>
#include <string>

class QString;

namespace KovaScript {

// Writes UTF-8 text to standard output, exactly as given, and flushes.
void WriteOut(const std::string& text);
void WriteOut(const QString& text);

// Flushes standard output first, then writes the text and a line feed to standard error.
void WriteErrorLine(const QString& text);

// Text a script gave (a test's name, a failure's message) as the runner shows it: control
// characters escaped ("\n", "\r", "\x1b", "\x00", ...), so that none can cut a result line in
// two or reach the terminal as a command, except line feeds when keepLineFeeds (a message's own
// lines) and tabs; a lone surrogate becomes U+FFFD, as in every other output.
QString VisibleText(const QString& text, bool keepLineFeeds = false);

// UTF-8 of a text, a lone surrogate as U+FFFD (as the JUnit file and the terminal show one), not
// Qt's '?'.
std::string Utf8Of(const QString& text);

// A cause as one line: every run of white space, line breaks included, becomes one space.
QString OneLine(const QString& text);
// A line of output ends with exactly one line feed, also for failure texts that end with their
// own (a renderer check's lines of differences do): the text without those.
QString WithoutTrailingLineFeeds(QString text);

// In a worker both go to the coordinator instead, which writes them in the order of the
// scripts: out gets the text of each WriteOut, errorLine each line without its line feed.
// Empty functions restore the standard streams.
void RedirectOutput(std::function<void(const std::string& text)> out,
                    std::function<void(const std::string& line)> errorLine);

// While one lasts, both are written from a thread of their own, in the order they were called,
// so that a reader of standard output that stalls never holds up the run (its time limits, its
// workers); it ends once everything written is out.
class OutputQueue;
class BackgroundOutput {
public:
    BackgroundOutput();
    ~BackgroundOutput();
    BackgroundOutput(const BackgroundOutput&) = delete;
    BackgroundOutput& operator=(const BackgroundOutput&) = delete;

private:
    std::unique_ptr<OutputQueue> m_queue;
};

} // namespace KovaScript
