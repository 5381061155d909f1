#pragma once
// What a run writes to standard error, whichever reporters show its results: the lines the
// scripts wrote there, the problems of the run itself and the line of an interrupt.

#include "RunEvents.h"

namespace KovaScript {

class StandardErrorLines : public RunReporter {
public:
    void ErrorLine(int script, const std::string& line) override;
    void Problem(const QString& line) override;
    void RunInterrupted(int signal) override;
};

} // namespace KovaScript
