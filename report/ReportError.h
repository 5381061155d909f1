#pragma once
// The failure of a scene-graph report operation or command: a plain std::exception that carries
// its text. Callers catch std::exception and show what() as it stands; nothing in this
// subsystem distinguishes its failures by a derived type.

#include <exception>
#include <string>
#include <utility>

namespace Kova::DebugScriptCommands {

class ReportError : public std::exception {
public:
    explicit ReportError(std::string text) : m_text(std::move(text)) {}

    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

} // namespace Kova::DebugScriptCommands
