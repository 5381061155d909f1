/*
 * Checks the conversions between wide strings and UTF-8 in both directions. The first test encodes
 * each row and, where the form is unique, decodes it back; the second feeds malformed bytes to the
 * decoder alone, which substitutes U+FFFD instead of failing.
 */
#include "common/WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideTextTest, EncodesEveryValueAndLoneSurrogatesInTheirOwnForm)
{
    const struct {
        const char* name;
        std::wstring wide;
        std::string bytes;
        // False only for the pair held as two units: its four bytes decode to the single value
        // 0x1F600, so the two units cannot come back.
        bool readsBack = true;
    } rows[] = {
        {"ASCII", L"a/b.xml", "a/b.xml"},
        {"two bytes", std::wstring(1, wchar_t(0xE9)), "\xC3\xA9"},
        {"three bytes", std::wstring(1, wchar_t(0x4E2D)), "\xE4\xB8\xAD"},
        {"four bytes", std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
        {"a lone high surrogate", L"a" + std::wstring(1, wchar_t(0xD800)) + L"b", "a\xED\xA0\x80" "b"},
        {"a lone low surrogate at the end", L"a" + std::wstring(1, wchar_t(0xDFFF)), "a\xED\xBF\xBF"},
        {"a pair held as two units is one code point", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80",
         false},
        {"low then high stay two", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, "\xED\xB8\x80\xED\xA0\xBD"},
        {"the last code point", std::wstring(1, wchar_t(0x10FFFF)), "\xF4\x8F\xBF\xBF"},
        {"the null character", std::wstring(1, wchar_t(0)), std::string(1, '\0')},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Kova::WideToUtf8(row.wide), row.bytes) << row.name;
        if (row.readsBack) {
            EXPECT_EQ(Kova::Utf8ToWide(row.bytes), row.wide) << row.name;
        }
    }
    // 0x110000 is one past the last code point. It stands outside the table because its bytes
    // decode to U+FFFD, not to the value that went in.
    EXPECT_EQ(Kova::WideToUtf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD") << "beyond Unicode";
}

TEST(WideTextTest, MalformedBytesBecomeReplacementCharacters)
{
    // Each byte that cannot be used yields its own replacement: the cut sequence E4 B8 gives two,
    // and F4 90 80 80 gives four.
    const std::wstring replacement(1, wchar_t(0xFFFD));
    const struct {
        const char* name;
        std::string bytes;
        std::wstring wide;
    } rows[] = {
        {"a stray continuation byte", "a\x80" "b", L"a" + replacement + L"b"},
        {"a sequence cut short", "a\xE4\xB8", L"a" + replacement + replacement},
        {"an overlong form", "\xC0\xAF", replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"Latin-1 is not UTF-8", "Z\xFCrich", L"Z" + replacement + L"rich"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Kova::Utf8ToWide(row.bytes), row.wide) << row.name;
}

} // namespace
