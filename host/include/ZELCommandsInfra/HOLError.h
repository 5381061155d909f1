#pragma once
// The host's own error. It is thrown by pointer (throw new HOLError(...)); whoever catches it
// last owns it and deletes it. The command runtime turns one that leaves a command into a
// std::runtime_error carrying GetMessage() as UTF-8, and frees it exactly once.

#include <string>

class HOLError {
public:
    explicit HOLError(std::wstring message) : m_message(std::move(message)) {}
    virtual ~HOLError() = default;

    const std::wstring& GetMessage() const { return m_message; }

private:
    std::wstring m_message;
};
