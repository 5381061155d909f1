#include "Output.h"

#include <QString>

#include <cstdio>

namespace KovaScript {
namespace {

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
    std::fflush(stdout);
    const std::string line = text.toStdString() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void RedirectOutput(std::function<void(const std::string& text)> out,
                    std::function<void(const std::string& line)> errorLine)
{
    OutRedirect() = std::move(out);
    ErrorLineRedirect() = std::move(errorLine);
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
