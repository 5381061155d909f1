#pragma once
// The one failure that ends a run: exit status 2 and one line on standard error.

#include <stdexcept>

namespace KovaScript {

// A run stops with exit status 2 and one line on standard error.
class Fatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace KovaScript
