#pragma once
// The one failure that ends a run: exit status 2 and one line on standard error.

#include <stdexcept>

namespace KovaScript {

// kova-script's exit statuses: every test passed; some test failed; the run could not be made.
constexpr int ExitPassed = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

// A run stops with exit status 2 and one line on standard error.
class Fatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace KovaScript
