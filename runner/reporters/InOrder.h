#pragma once
// Puts the events of scripts run at once back in the order the scripts were given: the earliest
// unfinished script streams, those after it are held until it ends. An attempt that may still be
// retried is held until it ends too, and dropped when it is retried, so that the reporters after
// this stage see each script once, as its attempt that counts ran.

#include "HoldingStage.h"

namespace KovaScript {

class InOrder : public HoldingStage {
public:
    using HoldingStage::HoldingStage;

    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;
    // What finished is passed on; what did not is dropped; later events pass straight through.
    void RunInterrupted(int signal) override;

private:
    void Advance() override;

    std::size_t m_head = 0;
};

} // namespace KovaScript
