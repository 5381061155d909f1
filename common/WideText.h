// Wide strings to UTF-8 bytes and back, for file names and other texts handed to the system.
//
// A wide string holds one code point per wchar_t. A lone surrogate (a script string may carry
// one) is not a Unicode scalar value, but it is written as its own three-byte form (ED A0 80 for
// U+D800) rather than replaced, so that a path comes back from the file system exactly as it was
// given; the reading direction turns such a form back into the lone surrogate.
//
//     const std::string bytes = Kova::WideToUtf8(L"a\xD800" L"b.xml");  // "a\xED\xA0\x80" "b.xml"
//     const std::wstring back = Kova::Utf8ToWide(bytes);                 // the same wide string
#pragma once

#include <string>
#include <string_view>

namespace Kova {

// Appends the UTF-8 form of one value up to U+10FFFF, a surrogate's included (its three-byte
// form); a caller that must write only scalar values replaces surrogates first.
void AppendUtf8(std::string& out, char32_t codePoint);

// A surrogate pair (a high surrogate followed by a low one) is joined into its code point; a
// value beyond U+10FFFF becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// Every byte that does not begin a well-formed sequence (surrogates' three-byte forms counting as
// well-formed) becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view bytes);

}  // namespace Kova
