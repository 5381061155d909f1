/*
 * Checks what a command's declaration leaves in its reflection info, and that a value type sent
 * through the wrong kind of registration function is refused. The well-formed cases read back the
 * commands from TestCommands.h. The refused ones expect a std::logic_error with an exact text, and
 * a command whose properties and return value are unchanged.
 */
#include "TestCommands.h"

#include "properties/Declare.h"
#include "properties/Registration.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

using namespace KovaTest;
using Kova::DebugScriptCommands::MemberAccessors;
using Kova::DebugScriptCommands::RegisterNonPrimitiveProperty;
using Kova::DebugScriptCommands::RegisterNonPrimitiveReturnValue;
using Kova::DebugScriptCommands::RegisterPrimitiveProperty;
using Kova::DebugScriptCommands::RegisterPrimitiveReturnValue;

namespace {

// Checked at compile time: a class derived from DebugCommandBase has to define RunImpl before it
// can be instantiated, which is why the test commands carry an empty one.
static_assert(std::is_abstract_v<Kova::DebugScriptCommands::DebugCommandBase>,
              "DebugCommandBase leaves RunImpl pure");

// A command that declares its string property through a primitive registration function.
class MisdeclaredCommand : public DebugCommandBase {
public:
    // The command's name is registered first, and the error expected from the property
    // registration quotes it, as in "strong command (Misdeclared)".
    MisdeclaredCommand()
    {
        RegisterCommandInfo("Misdeclared", L"declares a string as primitive");
        using A = MemberAccessors<&MisdeclaredCommand::m_text>;
        // The lambdas only satisfy the parameter types of the guarded accessors. The registration
        // is expected to throw, so they do no work.
        RegisterPrimitiveProperty<std::wstring, ZELCommandsNamespace::WStringType>(
            this, "path", L"a path", EMPTY_DETAILED_DESCRIPTION, In, Required, &A::Set, &A::Get,
            [](std::shared_ptr<CommandBase>*, std::wstring) {},
            [](std::shared_ptr<CommandBase>*) { return std::wstring(); });
    }
    std::wstring m_text;

private:
    void RunImpl() override {}
};

TEST(DeclarationTest, RegistersNameDescriptionPropertiesAndPositionalOrder)
{
    AllTypesCommand command;
    const ReflectionInfo& info = command.GetReflectionInfo();
    EXPECT_EQ(command.GetName(), "AllTypes");
    EXPECT_EQ(command.GetDescription(), L"Holds one property of each value type");
    // Stops the test on a wrong count, since the loop and the later checks index up to element 3.
    ASSERT_EQ(info.GetProperties().size(), 4u);
    const char* declared[] = {"flag", "count", "ratio", "text"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& property = info.GetProperties()[i];
        EXPECT_EQ(property->GetName(), declared[i]);
        EXPECT_EQ(property->GetDirection(), CommandBase::In);
        EXPECT_EQ(property->GetDetailedDescription(), CommandBase::EMPTY_DETAILED_DESCRIPTION);
    }
    // The text property is the optional one, and a single optional input is enough for
    // ContainsOptionalProperties to be true.
    EXPECT_EQ(info.GetProperties()[3]->GetRequirement(), CommandBase::Optional);
    EXPECT_EQ(info.GetProperties()[0]->GetRequirement(), CommandBase::Required);
    EXPECT_TRUE(info.ContainsOptionalProperties());
    // The positional order is the reverse of the declaration order, so a registration that simply
    // reused the declaration order would be noticed.
    EXPECT_EQ(info.GetArgumentNames(), (std::vector<std::string>{"text", "ratio", "count", "flag"}));

    const auto& result = info.GetReturnValue();
    // The result is a pointer that the following lines dereference, so a missing return value must
    // end the test here.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetName(), "returnValue");
    EXPECT_EQ(result->GetDirection(), CommandBase::Out);
    EXPECT_EQ(result->GetRequirement(), CommandBase::Required);
    EXPECT_EQ(result->GetDescription(), L"some numbers");
}

TEST(DeclarationTest, ACommandWithoutReturnValueOrOptionalInputsSaysSo)
{
    OtherCommand command;
    EXPECT_FALSE(command.GetReflectionInfo().GetReturnValue());
    EXPECT_FALSE(command.GetReflectionInfo().ContainsOptionalProperties());
}

// The exception leaves the constructor, so no command object ever exists; reaching FAIL means that
// the wrong declaration was accepted.
TEST(DeclarationTest, AStringDeclaredAsPrimitiveFailsTheConstructorBeforeRegistering)
{
    try {
        MisdeclaredCommand command;
        FAIL() << "constructor succeeded";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "You have incorrectly defined a property (path) of strong command (Misdeclared) "
                                   "as a primitive type.");
    }
}

TEST(DeclarationTest, WrongKindsGiveTheirMessagesAndRegisterNothing)
{
    OtherCommand command;
    // The count is taken before the attempts, so the final comparison does not depend on how many
    // properties OtherCommand declares.
    const std::size_t before = command.GetReflectionInfo().GetProperties().size();
    using IntAccess = MemberAccessors<&OtherCommand::number>;
    using TextAccess = MemberAccessors<&OtherCommand::name>;

    const struct {
        const char* name;
        std::function<void()> declare;
        const char* text;
    } rows[] = {
        {"int through the non-primitive function",
         [&] {
             // The getter lambda returns int* because the non-primitive form hands values back
             // through a pointer, while the primitive form in the next row returns the value
             // itself.
             RegisterNonPrimitiveProperty<int, ZELCommandsNamespace::IntType>(
                 &command, "n", L"", CommandBase::EMPTY_DETAILED_DESCRIPTION, CommandBase::In, CommandBase::Required,
                 &IntAccess::Set, &IntAccess::Get, [](std::shared_ptr<CommandBase>*, const int&) {},
                 [](std::shared_ptr<CommandBase>*) -> int* { return nullptr; });
         },
         "You have incorrectly defined a property (n) of strong command (Other) as a non-primitive type."},
        {"string return value through the primitive function",
         [&] {
             RegisterPrimitiveReturnValue<std::wstring, ZELCommandsNamespace::WStringType>(
                 &command, L"", CommandBase::EMPTY_DETAILED_DESCRIPTION, &TextAccess::Set, &TextAccess::Get,
                 [](std::shared_ptr<CommandBase>*, std::wstring) {},
                 [](std::shared_ptr<CommandBase>*) { return std::wstring(); });
         },
         "You have incorrectly defined the return property of strong command (Other) as a primitive type."},
        {"int return value through the non-primitive function",
         [&] {
             RegisterNonPrimitiveReturnValue<int, ZELCommandsNamespace::IntType>(
                 &command, L"", CommandBase::EMPTY_DETAILED_DESCRIPTION, &IntAccess::Set, &IntAccess::Get,
                 [](std::shared_ptr<CommandBase>*, const int&) {},
                 [](std::shared_ptr<CommandBase>*) -> int* { return nullptr; });
         },
         "You have incorrectly defined the return property of strong command (Other) as a non-primitive type."},
    };
    // The rows share one command, so a registration that slipped through in any of them would
    // still show in the two checks after the loop.
    for (const auto& row : rows) {
        try {
            row.declare();
            ADD_FAILURE() << row.name << ": nothing thrown";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), row.text) << row.name;
        }
    }
    EXPECT_EQ(command.GetReflectionInfo().GetProperties().size(), before);
    // Covers the two return value rows, which the property count would not reveal.
    EXPECT_FALSE(command.GetReflectionInfo().GetReturnValue());
}

} // namespace
