#pragma once
// Conversions between script values and the framework's WeakValue.
//
//   undefined, null  <->  Undefined (an optional argument left out)
//   boolean          <->  Bool
//   number           <->  Number
//   string           <->  String (UTF-16 in the engine, one wchar_t per code point here; a lone
//                           surrogate passes as its own value both ways, so a string comes back
//                           exactly as the script gave it)
//   array            <->  Array, item by item
//
// Objects other than arrays have no WeakValue form; a plain object is only ever read as a set of
// named arguments (see CommandBinding).

#include "ZELCommandsInfra/WeakValue.h"

#include <QJSValue>

#include <QString>

#include <memory>
#include <optional>
#include <string>

class QJSEngine;

namespace KovaScript {

// A surrogate pair becomes one code point; a lone surrogate stays a unit of its own.
std::wstring ToWideString(const QString& text);
// The inverse: a code point beyond U+FFFF becomes a surrogate pair, any other value (a lone
// surrogate included) one unit; a value beyond U+10FFFF becomes U+FFFD.
QString FromWideString(const std::wstring& text);

// A path for the system: UTF-8, a lone surrogate written as its own three-byte form, as the
// commands write the paths they are given.
std::string ToPathBytes(const QString& path);

// Arrays nest at most this deep (a list of numbers is one level) and hold at most this many items.
constexpr int kMaxArrayNesting = 8;
constexpr quint32 kMaxArrayItems = 1u << 20;

// Empty when the value (or an item of an array) is an object, a function or another value
// without a WeakValue form, or an array beyond the bounds above (a cyclic one among them).
std::optional<WeakValue> ToWeakValue(const QJSValue& value);

QJSValue ToScriptValue(QJSEngine& engine, const WeakValue& value);

// True for an object written as {...}: not an array, a function, an error, a date, a regular
// expression or a wrapped C++ object.
bool IsPlainObject(const QJSValue& value);

// What an argument error calls a script value: "an object", "a function", ...
const char* DescribeScriptValue(const QJSValue& value);

// What a value given to a host function was, for its error: "undefined", "a bool", "the number
// 1.5", "a string", "an array", "a function", "a date" or "an object".
QString DescribeGivenValue(const QJSValue& value);

} // namespace KovaScript
