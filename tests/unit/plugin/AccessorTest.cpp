/*
 * Drives the static accessors built for one data member of a command, and the Translated wrapper
 * that turns exceptions into std::runtime_error. The plain Set and Get take a raw command pointer,
 * while the guarded forms take a pointer to a shared_ptr, here called a handle. The failure cases
 * go through a table of calls, and the remaining tests read values back through the accessors or
 * throw straight into Translated.
 */
#include "TestCommands.h"

#include "properties/Accessors.h"
#include "properties/Translation.h"

#include "ZELCommandsInfra/HOLError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>

using namespace KovaTest;
using Kova::DebugScriptCommands::MemberAccessors;
using Kova::DebugScriptCommands::Translated;

namespace {

using Count = MemberAccessors<&AllTypesCommand::count>;
using Text = MemberAccessors<&AllTypesCommand::text>;

// The handler for Exception has to precede the std::exception one, which would otherwise catch
// derived types first. A thrown object outside the std::exception family, such as an int, is not
// caught here and reaches the caller.
template <typename Exception>
std::string ThrownText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("wrong exception type: ") + error.what();
    }
    return "nothing thrown";
}

struct AccessorFailure {
    const char* name;
    std::function<void()> call;
    bool translated; // std::runtime_error rather than std::invalid_argument
    const char* text;
};

// These two live at namespace scope so that captureless lambdas can take their addresses. They
// separate a handle that points to an empty shared_ptr from a null handle.
std::shared_ptr<CommandBase> nullCommand;
std::shared_ptr<CommandBase> otherCommand = std::make_shared<OtherCommand>();

TEST(AccessorTest, RefusesNullAndForeignCommandsWithTheirTexts)
{
    // Some rows capture this object by reference, so it must be declared before them and outlive
    // their calls.
    OtherCommand other;
    // A null handle is expected to give the untranslated std::invalid_argument, while a bad
    // command behind a valid handle gives the translated error. The delete in the last row frees
    // the string if the getter returns one instead of throwing.
    const AccessorFailure rows[] = {
        {"static set, null", [] { Count::Set(nullptr, 1); }, false, "null command pointer in set static method"},
        {"static get, null", [] { Count::Get(nullptr); }, false, "null command pointer in get static method"},
        {"static set, other class", [&] { Count::Set(&other, 1); }, false,
         "invalid command type pointer in set static method"},
        {"static get, other class", [&] { Text::Get(&other); }, false,
         "invalid command type pointer in get static method"},
        {"guarded set, null handle", [] { Count::GuardedSetPrimitive(nullptr, 1); }, false,
         "null command pointer in set static method"},
        {"guarded get, null handle", [] { Text::GuardedGetNonPrimitive(nullptr); }, false,
         "null command pointer in get static method"},
        {"guarded get, handle of null", [] { Count::GuardedGetPrimitive(&nullCommand); }, true,
         "null command pointer in get static method"},
        {"guarded set, handle of null", [] { Text::GuardedSetNonPrimitive(&nullCommand, L"x"); }, true,
         "null command pointer in set static method"},
        {"guarded set, other class", [] { Count::GuardedSetPrimitive(&otherCommand, 1); }, true,
         "invalid command type pointer in set static method"},
        {"guarded get, other class", [] { delete Text::GuardedGetNonPrimitive(&otherCommand); }, true,
         "invalid command type pointer in get static method"},
    };
    for (const auto& row : rows) {
        if (row.translated) {
            // The translated form is a plain std::runtime_error, not the original invalid_argument.
            try {
                row.call();
                ADD_FAILURE() << row.name << ": nothing thrown";
            } catch (const std::invalid_argument&) {
                ADD_FAILURE() << row.name << ": not translated";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), row.text) << row.name;
            }
        } else {
            EXPECT_EQ(ThrownText<std::invalid_argument>(row.call), row.text) << row.name;
        }
    }
}

TEST(AccessorTest, GuardedAccessorsReachTheMember)
{
    auto command = std::make_shared<AllTypesCommand>();
    // The guarded accessors take the address of a shared_ptr<CommandBase>, and a
    // shared_ptr<AllTypesCommand> is a different type, so a converted handle is needed.
    std::shared_ptr<CommandBase> handle = command;
    Count::GuardedSetPrimitive(&handle, -17);
    Text::GuardedSetNonPrimitive(&handle, L"name");
    EXPECT_EQ(Count::GuardedGetPrimitive(&handle), -17);
    // The getter returns a heap string that the caller owns, hence the unique_ptr.
    const std::unique_ptr<std::wstring> text(Text::GuardedGetNonPrimitive(&handle));
    EXPECT_EQ(*text, L"name");
}

TEST(AccessorTest, EachNonPrimitiveReadIsANewIndependentCopy)
{
    auto command = std::make_shared<AllTypesCommand>();
    command->text = L"member";
    std::shared_ptr<CommandBase> handle = command;
    const std::unique_ptr<std::wstring> first(Text::GuardedGetNonPrimitive(&handle));
    const std::unique_ptr<std::wstring> second(Text::GuardedGetNonPrimitive(&handle));
    EXPECT_NE(first.get(), second.get());
    *first = L"changed";
    EXPECT_EQ(command->text, L"member");
    EXPECT_EQ(*second, L"member");
}

TEST(TranslationTest, CutsTextsLongerThan2010Bytes)
{
    // At length 2011 the final 'y' sits at index 2010 and is cut, leaving 2010 times 'x'. At 2010
    // it sits at index 2009 and must survive.
    const struct {
        std::size_t length;
        std::size_t kept;
    } rows[] = {{0, 0}, {2009, 2009}, {2010, 2010}, {2011, 2010}, {5000, 2010}};
    for (const auto& row : rows) {
        std::string text(row.length, 'x');
        // Calling back() on an empty string is undefined, so length 0 skips the marker.
        if (row.length > 0)
            text.back() = 'y';
        try {
            Translated([&] { throw std::invalid_argument(text); });
            ADD_FAILURE() << row.length << ": nothing thrown";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), text.substr(0, row.kept)) << row.length;
        }
    }
}

TEST(TranslationTest, BadAllocBecomesARuntimeErrorWithItsText)
{
    // The library chooses this text, so it is read at run time rather than written out.
    const std::string expected = std::bad_alloc().what();
    EXPECT_EQ(ThrownText<std::runtime_error>([] { Translated([] { throw std::bad_alloc(); }); }), expected);
}

TEST(TranslationTest, HOLErrorPointerPassesUnchangedAndOtherExceptionsUntouched)
{
    // The exception is thrown as a raw pointer, so whoever catches it owns the object and must
    // delete it.
    auto* error = new HOLError(L"host failure");
    try {
        Translated([&] { throw error; });
        FAIL() << "nothing thrown";
    } catch (HOLError* caught) {
        EXPECT_EQ(caught, error);
        delete caught;
    }
    EXPECT_THROW(Translated([] { throw 42; }), int);
}

TEST(TranslationTest, ValuesPassThroughWhenNothingIsThrown)
{
    EXPECT_EQ(Translated([] { return 7; }), 7);
}

} // namespace
