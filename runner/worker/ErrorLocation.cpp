#include "ErrorLocation.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace KovaScript {

const QString StartupFileName = QStringLiteral("kova-script-startup.js");

namespace {

struct Frame {
    QString file;
    int line = 0;
};

// The engine's stack lines read "function@file:line", innermost first.
std::vector<Frame> Frames(const QJSValue& error)
{
    std::vector<Frame> frames;
    const QStringList lines = error.property(QStringLiteral("stack")).toString().split('\n', Qt::SkipEmptyParts);
    for (const QString& text : lines) {
        const int colon = text.lastIndexOf(':');
        if (colon < 0)
            continue;
        bool isNumber = false;
        const int line = text.mid(colon + 1).toInt(&isNumber);
        if (isNumber && line > 0)
            frames.push_back({text.left(colon), line});
    }
    return frames;
}

} // namespace

int LineNumberProperty(const QJSValue& error)
{
    const QJSValue line = error.property(QStringLiteral("lineNumber"));
    return line.isNumber() ? line.toInt() : 0;
}

bool ScriptFrame(const QJSValue& error, QString& file, int& line)
{
    for (const Frame& frame : Frames(error)) {
        if (!frame.file.endsWith(StartupFileName)) {
            // "function@file:check.js": what comes after the function's name.
            const int at = frame.file.indexOf('@');
            file = at < 0 ? frame.file : frame.file.mid(at + 1);
            line = frame.line;
            return true;
        }
    }
    return false;
}

// The first frame outside the start-up code is the script line that made the call.
int ScriptLine(const QJSValue& error)
{
    for (const Frame& frame : Frames(error)) {
        if (!frame.file.endsWith(StartupFileName))
            return frame.line;
    }
    return LineNumberProperty(error);
}

QString CodeFrame(const QString& code, int line)
{
    QStringList lines = code.split('\n');
    // A last line feed ends the last line; it starts none.
    if (lines.size() > 1 && lines.back().isEmpty())
        lines.removeLast();
    if (line < 1 || line > lines.size())
        return QString();
    const int first = std::max(1, line - 1);
    const int last = std::min<int>(static_cast<int>(lines.size()), line + 1);
    const int width = QString::number(last).size();
    QStringList shown;
    for (int number = first; number <= last; ++number) {
        QString text = lines[number - 1];
        if (text.endsWith('\r'))
            text.chop(1);
        // A very long line is cut, so that a minified script cannot flood the terminal.
        if (text.size() > 160)
            text = text.left(160) + QChar(0x2026);
        shown << QStringLiteral("%1 %2 |%3")
                     .arg(number == line ? QStringLiteral(">") : QStringLiteral(" "))
                     .arg(number, width)
                     .arg(text.isEmpty() ? QString() : ' ' + text);
    }
    return shown.join('\n');
}

} // namespace KovaScript
