#pragma once
// A live line at the foot of a terminal while scripts run in workers, redrawn in place as they
// start and end:
//
//   [37/340] 2 failed · running checks/x.js, checks/y.js
//
// It hears the coordinator's events as they come (before any stage holds them back). The list
// reporter erases it before it writes and draws it again after, so it never stays in the
// output. It is drawn only on a terminal, never into a pipe or a file.

#include "RunEvents.h"

#include <map>

namespace KovaScript {

class ProgressLine : public RunReporter {
public:
    void RunBegins(const RunBegin& begin) override;
    void ScriptBegins(int script, const QString& name, int attempt) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    void RunInterrupted(int signal) override;
    void RunEnds() override;

    // Takes the line off the screen, or puts it back.
    void Erase();
    void Draw();

    // The line's text, cut to the width given.
    QString Text(int width) const;

private:
    int m_total = 0;
    int m_done = 0;
    int m_failed = 0;
    std::map<int, QString> m_running;  // by the scripts' order
    bool m_shown = false;
    bool m_over = false;
};

// Whether standard output is a terminal, where a live line and colours belong.
bool OutputIsTerminal();

// Colours on the terminal: on a terminal unless NO_COLOR is set; anywhere with FORCE_COLOR.
bool OutputHasColour();

} // namespace KovaScript
