/*
 * Holds or streams each script's events by way of the live script, m_live, which stays the same
 * until that script's attempt ends and Advance picks another.
 */
#include "AsTheyEnd.h"

namespace KovaScript {

void AsTheyEnd::ScriptEnds(int script, const ScriptResult& result, bool counts)
{
    if (m_straightThrough) {
        Next().ScriptEnds(script, result, counts);
        return;
    }
    Script& held = At(script);
    // A negative start takes this script out of the search in Advance, which runs below.
    held.started = -1;
    if (counts) {
        held.events.push_back([=](RunReporter& next) { next.ScriptEnds(script, result, counts); });
        PassOn(held);
    }
    Drop(held);
    if (m_live == script)
        m_live = -1;
    Advance();
}

void AsTheyEnd::RunInterrupted(int signal)
{
    Next().RunInterrupted(signal);
    m_straightThrough = true;
}

void AsTheyEnd::Advance()
{
    if (m_live < 0) {
        for (std::size_t index = 0; index < m_scripts.size(); ++index) {
            const Script& script = m_scripts[index];
            // Only a strictly smaller start replaces the choice, so on a tie the lower index
            // stays.
            if (script.started >= 0 && (m_live < 0 || script.started < m_scripts[m_live].started))
                m_live = static_cast<int>(index);
        }
    }
    if (m_live >= 0 && m_scripts[m_live].attempt == m_maxAttempts)
        PassOn(m_scripts[m_live]);
}

} // namespace KovaScript
