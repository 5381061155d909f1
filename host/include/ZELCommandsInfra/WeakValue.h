#pragma once
// A script value as the framework passes it around: undefined, a bool, a number (always a
// double, as in ECMAScript), a string or an array of values. Commands never see WeakValue
// directly; their typed properties convert it through the type tags (StrongTypes.h).
//
//   auto v = WeakValue::FromNumber(3);
//   int n; ZELCommandsNamespace::IntType::Extract(*v, n);   // true, n == 3

#include <memory>
#include <string>
#include <variant>
#include <vector>

class WeakValue {
public:
    enum class Kind { Undefined, Bool, Number, String, Array };

    WeakValue() = default;

    static std::shared_ptr<WeakValue> Undefined();
    static std::shared_ptr<WeakValue> FromBool(bool value);
    static std::shared_ptr<WeakValue> FromNumber(double value);
    static std::shared_ptr<WeakValue> FromString(std::wstring value);
    static std::shared_ptr<WeakValue> FromArray(std::vector<WeakValue> items);

    Kind GetKind() const;
    // What a conversion error calls this value: "undefined", "a bool", "a number", "a string",
    // "an array".
    std::string DescribeKind() const;

    // Each accessor requires the matching kind (checked; std::logic_error otherwise).
    bool AsBool() const;
    double AsNumber() const;
    const std::wstring& AsString() const;
    const std::vector<WeakValue>& AsArray() const;

private:
    std::variant<std::monostate, bool, double, std::wstring, std::vector<WeakValue>> m_value;
};
