#pragma once
// Passes on each script's events as soon as its attempt that counts has ended, whole, whatever
// the order the scripts were given: a slow or hanging script holds up no other's results. One
// script streams as it runs: the one that started first among those running, once it is on its
// last attempt (with one worker, every script as it runs). An attempt that may still be retried is
// held until it ends, and dropped when it is retried, so that the reporters after this stage see
// each script once, as its attempt that counts ran.

#include "HoldingStage.h"

namespace KovaScript {

class AsTheyEnd : public HoldingStage {
public:
    using HoldingStage::HoldingStage;

    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    // What ended was passed on already; what did not is dropped; later events pass straight on.
    void RunInterrupted(int signal) override;

private:
    // Streams the live script: the first started of those running, once on its last attempt.
    void Advance() override;

    int m_live = -1;
};

} // namespace KovaScript
