#pragma once
// The first stage of the results stream: what one attempt of a script may print is bounded, so
// that a script printing without end costs the run neither its memory nor its results. Past the
// limit (standard output and standard error lines together) the rest is counted and dropped;
// before the next result, a line says how much was dropped (and one more before each later
// result that dropped more).
//
//   kova-script: dropped 3489660928 bytes of output beyond the first 16777216 of this script
//   kova-script: dropped 65536 more bytes of output

#include "Forwarding.h"

#include <map>

namespace KovaScript {

class OutputLimit : public Forwarding {
public:
    static constexpr long long DefaultBytes = 16LL << 20;

    explicit OutputLimit(RunReporter& next, long long bytes = DefaultBytes) : Forwarding(next), m_bytes(bytes) {}

    void ScriptBegins(int script, const QString& name, int attempt) override;
    void Output(int script, const std::string& text) override;
    void ErrorLine(int script, const std::string& line) override;
    void TestEnds(int script, const TestEnd& end) override;
    void ScriptEnds(int script, const ScriptResult& result, bool counts) override;

private:
    struct Printed {
        long long kept = 0;
        long long dropped = 0;          // since the last note
        bool noted = false;             // a note was written already
    };

    // Whether size more bytes of the script fit; counts them as dropped when not.
    bool Fits(int script, std::size_t size);
    void NoteDropped(int script);

    long long m_bytes;
    std::map<int, Printed> m_printed;
};

} // namespace KovaScript
