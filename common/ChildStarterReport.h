// What kova-child-start tells the host about the child it started, record by record, on a
// stream socket: kStarted (value: the child's pid) or kFailed (value: the errno of the failed
// start), then kEnded (value: the wait status; peakKilobytes: the child's peak resident size).
#pragma once

#include <cstdint>

namespace Kova {

struct StarterRecord {
    static constexpr std::int32_t kStarted = 1;
    static constexpr std::int32_t kFailed = 2;
    static constexpr std::int32_t kEnded = 3;

    std::int32_t kind;
    std::int32_t value;
    std::int64_t peakKilobytes;
};

} // namespace Kova
