/*
 * Follows text printed by a command to the message sink. The sink is set by a free function rather
 * than on the runtime, so the fixture restores the default after each test. One test collects
 * messages in a vector; the other captures standard output to check the default sink byte by byte.
 */
#include "RuntimeTestSupport.h"
#include "TestCommands.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <gtest/gtest.h>

namespace {

using namespace FrameworkTest;

class MessageSinkTest : public testing::Test {
protected:
    void SetUp() override { runtime.AddModule(MakeDebugModule()); }
    // The sinks set below hold a reference to a local vector, so none may stay in place once its
    // test has returned.
    void TearDown() override { SetMessageSink(nullptr); }

    CommandRuntime runtime;
};

TEST_F(MessageSinkTest, PrintMessageGoesToTheSinkThatIsSet)
{
    std::vector<std::wstring> received;
    SetMessageSink([&](const std::wstring& text) { received.push_back(text); });
    runtime.Invoke("Debug", "Print", {Str(L"first\n")});
    runtime.Invoke("Debug", "Print", {Str(L"second")});
    EXPECT_EQ(received, (std::vector<std::wstring>{L"first\n", L"second"}));
}

TEST_F(MessageSinkTest, DefaultSinkWritesUtf8ToStandardOutputAsGiven)
{
    std::vector<std::wstring> received;
    SetMessageSink([&](const std::wstring& text) { received.push_back(text); });
    // An empty sink restores the default.
    SetMessageSink(nullptr);

    // A lone surrogate is replaced by EF BF BD here, whereas WideToUtf8 writes it as three bytes
    // of its own.
    const struct {
        const char* name;
        std::wstring text;
        std::string expected;
    } cases[] = {
        {"ascii, no newline added", L"a\tb", "a\tb"},
        {"two, three and four bytes", L"\u00e9\u4e2d\U0001F600", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"surrogate is no code point", std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},
        {"beyond U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)) + L"x", "\xEF\xBF\xBDx"},
        {"embedded zero", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        runtime.Invoke("Debug", "Print", {Str(c.text)});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
    // Proves that the first sink was really dropped and not merely joined by the default one.
    EXPECT_TRUE(received.empty());
}

} // namespace
