// What the runner writes to standard output and standard error while one of these lives, kept
// for a test to read.
#pragma once

#include "Output.h"

#include <string>

namespace KovaScript {

class CapturedOutput {
public:
    CapturedOutput()
    {
        RedirectOutput([this](const std::string& text) { out += text; },
                       [this](const std::string& line) { err += line + "\n"; });
    }
    ~CapturedOutput() { RedirectOutput({}, {}); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::string out;
    std::string err;
};

} // namespace KovaScript
