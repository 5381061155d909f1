#pragma once
// Short spellings of script values, and the text a failing call leaves, for the runtime tests.

#include "ZELCommandsInfra/WeakValue.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace FrameworkTest {

inline std::shared_ptr<WeakValue> Num(double value) { return WeakValue::FromNumber(value); }
inline std::shared_ptr<WeakValue> Str(const std::wstring& value) { return WeakValue::FromString(value); }
inline std::shared_ptr<WeakValue> Flag(bool value) { return WeakValue::FromBool(value); }
inline std::shared_ptr<WeakValue> Nums(std::initializer_list<double> numbers)
{
    std::vector<WeakValue> items;
    for (const double number : numbers)
        items.push_back(*WeakValue::FromNumber(number));
    return WeakValue::FromArray(std::move(items));
}

// The what() of the exception the call throws, which must be a std::runtime_error itself (not a
// class derived from it); a marker text when it throws something else or nothing.
inline std::string FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& error) {
        if (typeid(error) != typeid(std::runtime_error))
            return std::string("<derived from std::runtime_error: ") + error.what() + ">";
        return error.what();
    } catch (...) {
        return "<not a std::runtime_error>";
    }
    return "<no failure>";
}

} // namespace FrameworkTest
