#pragma once
// Wide to narrow conversion for everything the framework hands to a narrow interface (error
// texts, standard output). Kept free of any toolkit so that the framework has no dependency
// beyond the C++ library and libdl.

#include <string>

namespace ZELCommandsInfraDetail {

// UTF-8 of a wide string: one code point per unit where wchar_t has 32 bits, UTF-16 where it
// has 16. Whatever is not a Unicode scalar value becomes U+FFFD.
__attribute__((visibility("hidden"))) std::string ToUtf8(const std::wstring& text);

} // namespace ZELCommandsInfraDetail
