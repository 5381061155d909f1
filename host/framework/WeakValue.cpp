/*
 * Builds and reads a value that is undefined, a bool, a number, a string or an array. The
 * factories start from a default-constructed value and, except for Undefined, assign m_value,
 * whose active alternative is what GetKind turns into a Kind. The accessors test that same
 * alternative and throw std::logic_error on a mismatch, so callers check GetKind first if the kind
 * is uncertain.
 */
#include "ZELCommandsInfra/WeakValue.h"

#include <stdexcept>
#include <utility>

namespace {

// Marked [[noreturn]] so that the accessors can end on this call without returning a value.
[[noreturn]] void ThrowWrongKind(const char* wanted, const WeakValue& value)
{
    throw std::logic_error(std::string("WeakValue: ") + wanted + " was asked of " + value.DescribeKind());
}

} // namespace

std::shared_ptr<WeakValue> WeakValue::Undefined()
{
    return std::make_shared<WeakValue>();
}

std::shared_ptr<WeakValue> WeakValue::FromBool(bool value)
{
    auto result = std::make_shared<WeakValue>();
    result->m_value = value;
    return result;
}

std::shared_ptr<WeakValue> WeakValue::FromNumber(double value)
{
    auto result = std::make_shared<WeakValue>();
    result->m_value = value;
    return result;
}

std::shared_ptr<WeakValue> WeakValue::FromString(std::wstring value)
{
    auto result = std::make_shared<WeakValue>();
    result->m_value = std::move(value);
    return result;
}

std::shared_ptr<WeakValue> WeakValue::FromArray(std::vector<WeakValue> items)
{
    auto result = std::make_shared<WeakValue>();
    result->m_value = std::move(items);
    return result;
}

WeakValue::Kind WeakValue::GetKind() const
{
    // The alternatives of m_value are declared in the order of Kind.
    return static_cast<Kind>(m_value.index());
}

std::string WeakValue::DescribeKind() const
{
    switch (GetKind()) {
    case Kind::Undefined:
        return "undefined";
    case Kind::Bool:
        return "a bool";
    case Kind::Number:
        return "a number";
    case Kind::String:
        return "a string";
    case Kind::Array:
        return "an array";
    }
    // Reached when the index matches no case, as when an assignment that threw left the variant
    // valueless.
    return "an unknown value";
}

bool WeakValue::AsBool() const
{
    // No conversion between kinds: a number 1 yields null here and throws.
    if (const bool* value = std::get_if<bool>(&m_value))
        return *value;
    ThrowWrongKind("a bool", *this);
}

double WeakValue::AsNumber() const
{
    if (const double* value = std::get_if<double>(&m_value))
        return *value;
    ThrowWrongKind("a number", *this);
}

// The reference points into this value and must not outlive it or a change of its content.
const std::wstring& WeakValue::AsString() const
{
    if (const std::wstring* value = std::get_if<std::wstring>(&m_value))
        return *value;
    ThrowWrongKind("a string", *this);
}

const std::vector<WeakValue>& WeakValue::AsArray() const
{
    if (const std::vector<WeakValue>* value = std::get_if<std::vector<WeakValue>>(&m_value))
        return *value;
    ThrowWrongKind("an array", *this);
}
