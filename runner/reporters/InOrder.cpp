/*
 * Releases scripts from m_head onwards, moving the head past each finished one.
 */
#include "InOrder.h"

namespace KovaScript {

void InOrder::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    if (m_straightThrough) {
        Next().ScriptEnds(script, result, counts);
        return;
    }
    Script& held = At(script);
    if (!counts) {
        Drop(held);
        return;
    }
    Hold(script, [=](RunReporter& next) { next.ScriptEnds(script, result, counts); });
    // Set after Hold, so the end event is already in the list when Advance passes the script on
    // and clears it.
    held.done = true;
    Advance();
}

void InOrder::RunInterrupted(int signal)
{
    Next().RunInterrupted(signal);
    for (std::size_t index = m_head; index < m_scripts.size(); ++index)
        if (m_scripts[index].done)
            PassOn(m_scripts[index]);
    m_straightThrough = true;
}

void InOrder::Advance()
{
    while (m_head < m_scripts.size()) {
        Script& script = m_scripts[m_head];
        // With three attempts allowed, the first two are held, while the third streams because
        // nothing can replace it.
        if (script.done || script.attempt == m_maxAttempts)
            PassOn(script);
        if (!script.done)
            return;
        script.events.clear();
        ++m_head;
    }
}

} // namespace KovaScript
