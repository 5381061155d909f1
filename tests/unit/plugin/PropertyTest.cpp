/*
 * Checks how a command's properties carry values between WeakValue handles and the command's
 * members. Properties are looked up in the command's reflection info, written through SetFrom,
 * CopyFrom or a setter pointer, and read back through GetInto, a getter pointer or the member
 * itself. A parameterized suite covers accepted and refused conversions; the single tests cover
 * array results, accessor pointers, empty handles, copies between two command classes and options
 * properties. The commands are never run here: they serve as plain holders of members.
 */
#include "TestCommands.h"

#include "properties/Property.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KovaTest;

namespace {

// Names passed here must exist: an unknown one is reported with the name in the message, but the
// empty pointer is still returned and the callers dereference it at once.
std::shared_ptr<PropertyImplBase> Input(const CommandBase& command, const std::string& name)
{
    auto property = command.GetReflectionInfo().FindProperty(name);
    EXPECT_TRUE(property) << name;
    return property;
}

// One row of the conversion table. A null value stands for an empty handle, and converts is the
// answer expected from both CanExtract and SetFrom.
struct ConversionCase {
    const char* name;
    const char* property;
    std::shared_ptr<WeakValue> value;
    bool converts;
};

// Test names show the case's name, not the bytes of the case.
void PrintTo(const ConversionCase& row, std::ostream* out)
{
    *out << row.name;
}

class SetFromTest : public ::testing::TestWithParam<ConversionCase> {};

// Tries one value on one property. A refusal has to be a false return, since an exception would
// fail the test.
TEST_P(SetFromTest, ConvertsOrLeavesTheMemberAlone)
{
    const ConversionCase& row = GetParam();
    AllTypesCommand command;
    // The start values differ from what the accepted rows write: flag goes from true to false,
    // count from 7 to -3, ratio from 7.5 to 0.25, text from "before" to "after". A setter that
    // reported success without writing would show up when read back.
    command.flag = true;
    command.count = 7;
    command.ratio = 7.5;
    command.text = L"before";
    auto property = Input(command, row.property);

    // CanExtract is asked first and has to agree with SetFrom, so a caller can rely on it to
    // predict the outcome.
    EXPECT_EQ(property->CanExtract(row.value), row.converts);
    EXPECT_EQ(property->SetFrom(row.value), row.converts);

    // Starts empty, so GetInto has to supply the value itself; the assertion stops the test before
    // an empty handle is dereferenced.
    std::shared_ptr<WeakValue> readBack;
    property->GetInto(readBack);
    ASSERT_TRUE(readBack);
    if (row.converts) {
        // The member now holds the value given: it reads back the same.
        ASSERT_EQ(readBack->GetKind(), row.value->GetKind());
        // The kinds were just asserted equal, so one switch picks the right accessor for both
        // sides.
        switch (readBack->GetKind()) {
        case WeakValue::Kind::Bool:
            EXPECT_EQ(readBack->AsBool(), row.value->AsBool());
            break;
        case WeakValue::Kind::Number:
            // Exact comparison is fine: -3 and 0.25 both have an exact double representation.
            EXPECT_EQ(readBack->AsNumber(), row.value->AsNumber());
            break;
        case WeakValue::Kind::String:
            EXPECT_EQ(readBack->AsString(), row.value->AsString());
            break;
        default:
            ADD_FAILURE() << "unexpected kind";
        }
    } else {
        // Unchanged: the values set above.
        EXPECT_TRUE(command.flag);
        // All four members are compared, not just the one the row names, so a refused value that
        // landed in another member is noticed too.
        EXPECT_EQ(command.count, 7);
        EXPECT_EQ(command.ratio, 7.5);
        EXPECT_EQ(command.text, L"before");
    }
}

// The value's kind has to fit the member. Numbers go into an int only when integral: -3 is stored,
// 2.5 is refused rather than truncated, and the string "3" is not parsed. The lambda turns each
// row's name into the test name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Values, SetFromTest,
    ::testing::Values(ConversionCase{"BoolFromBool", "flag", WeakValue::FromBool(false), true},
                      ConversionCase{"BoolFromNumber", "flag", WeakValue::FromNumber(1), false},
                      ConversionCase{"IntFromIntegralNumber", "count", WeakValue::FromNumber(-3), true},
                      ConversionCase{"IntFromFraction", "count", WeakValue::FromNumber(2.5), false},
                      ConversionCase{"IntFromString", "count", WeakValue::FromString(L"3"), false},
                      ConversionCase{"DoubleFromNumber", "ratio", WeakValue::FromNumber(0.25), true},
                      ConversionCase{"DoubleFromText", "ratio", WeakValue::FromString(L"0.25"), false},
                      ConversionCase{"StringFromString", "text", WeakValue::FromString(L"after"), true},
                      ConversionCase{"StringFromUndefined", "text", WeakValue::Undefined(), false},
                      ConversionCase{"StringFromEmptyHandle", "text", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyImplTest, SetFromStoresTheConvertedValueThroughTheStaticSetter)
{
    AllTypesCommand command;
    ASSERT_TRUE(Input(command, "count")->SetFrom(WeakValue::FromNumber(42)));
    ASSERT_TRUE(Input(command, "text")->SetFrom(WeakValue::FromString(L"wide \u00e9")));
    EXPECT_EQ(command.count, 42);
    EXPECT_EQ(command.text, L"wide \u00e9");
}

TEST(PropertyImplTest, GetIntoReplacesWhatTheHandleHeld)
{
    AllTypesCommand command;
    command.values = {1, -2, 3};
    // The handle starts with a string, so the test also proves that the kind changes to an array
    // instead of the old value being kept.
    std::shared_ptr<WeakValue> value = WeakValue::FromString(L"old");
    command.GetReflectionInfo().GetReturnValue()->GetInto(value);
    ASSERT_EQ(value->GetKind(), WeakValue::Kind::Array);
    ASSERT_EQ(value->AsArray().size(), 3u);
    EXPECT_EQ(value->AsArray()[1].AsNumber(), -2);
}

TEST(PropertyImplTest, EachKindHandsOutTheGuardedPairItWasBuiltWith)
{
    AllTypesCommand command;
    // The bool, int and double properties count as primitive, both on the property and on its type
    // tag; the string and the vector below do not.
    for (const char* name : {"flag", "count", "ratio"}) {
        auto property = Input(command, name);
        EXPECT_TRUE(property->IsPrimitive()) << name;
        EXPECT_TRUE(property->GetType().IsESPrimitive()) << name;
        EXPECT_NE(property->GetGetterFunctionPointer(), nullptr) << name;
        EXPECT_NE(property->GetSetterFunctionPointer(), nullptr) << name;
    }
    auto text = Input(command, "text");
    auto values = command.GetReflectionInfo().GetReturnValue();
    for (const auto& property : {text, values}) {
        EXPECT_FALSE(property->IsPrimitive()) << property->GetName();
        EXPECT_FALSE(property->GetType().IsESPrimitive()) << property->GetName();
        EXPECT_NE(property->GetGetterFunctionPointer(), nullptr);
    }

    // The pointers are the guarded accessors: calling them through the tag works on the command.
    auto handle = std::make_shared<AllTypesCommand>();
    handle->count = 5;
    // The guarded accessors take the address of a shared_ptr to CommandBase, not a raw object, so
    // the command is held by its base type here.
    std::shared_ptr<CommandBase> base = handle;
    auto count = Input(*handle, "count");
    auto read = count->GetType().CallGuardedGetter(count->GetGetterFunctionPointer(), true, &base);
    EXPECT_EQ(read->AsNumber(), 5);
    auto name = Input(*handle, "text");
    EXPECT_TRUE(name->GetType().CallGuardedSetter(name->GetSetterFunctionPointer(), false, &base,
                                                  *WeakValue::FromString(L"set")));
    EXPECT_EQ(handle->text, L"set");
}

TEST(PropertyImplTest, CopyFromAnEmptyHandleFailsAndChangesNothing)
{
    AllTypesCommand command;
    command.count = 9;
    // A PropertyBase without an implementation. CopyFrom has to notice it before it writes, so
    // count stays 9.
    const PropertyBase empty(std::shared_ptr<PropertyImplBase>{});
    try {
        Input(command, "count")->CopyFrom(empty);
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Unset Impl while attempting to down-cast.");
    }
    EXPECT_EQ(command.count, 9);
}

TEST(PropertyImplTest, GetImplOfAnEmptyHandleFails)
{
    // The typed handle fails with a different text than the down-cast above, which tells the two
    // checks apart.
    const Property<int, ZELCommandsNamespace::IntType> empty(std::shared_ptr<PropertyImplBase>{});
    try {
        empty.GetValue();
        FAIL() << "expected std::logic_error";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Null impl pointer.");
    }
}

TEST(PropertyImplTest, CopyFromReadsTheOtherCommandThroughItsOwnAccessors)
{
    OtherCommand source;
    source.number = 314;
    source.name = L"copied";
    AllTypesCommand target;

    // The classes and the property names differ; only the value types match. Each side must use
    // its own accessors: reading the source through the target's getter would treat an
    // OtherCommand as an AllTypesCommand.
    Input(target, "count")->CopyFrom(PropertyBase(Input(source, "number")));
    Input(target, "text")->CopyFrom(PropertyBase(Input(source, "name")));

    EXPECT_EQ(target.count, 314);
    EXPECT_EQ(target.text, L"copied");
    EXPECT_EQ(source.number, 314);
}

TEST(PropertyImplTest, CopyFromAPropertyOfAnotherValueTypeIsRefused)
{
    OtherCommand source;
    AllTypesCommand target;
    target.count = 1;
    // A string property cannot feed an int one: the copy throws and count keeps its 1.
    EXPECT_THROW(Input(target, "count")->CopyFrom(PropertyBase(Input(source, "name"))), std::logic_error);
    EXPECT_EQ(target.count, 1);
}

TEST(PropertyImplTest, EveryOptionsPropertyIsNewWithTheSameNameAndDescription)
{
    AllTypesCommand command;
    auto text = Input(command, "text");
    const auto first = text->CreateOptionsProperty();
    const auto second = text->CreateOptionsProperty();
    ASSERT_TRUE(first.GetImpl());
    ASSERT_TRUE(second.GetImpl());
    // Compares the implementation pointers: two calls must not share one object, although name and
    // description are equal.
    EXPECT_NE(first.GetImpl(), second.GetImpl());
    EXPECT_EQ(first.GetImpl()->GetName(), "text");
    EXPECT_EQ(second.GetImpl()->GetDescription(), L"a string");
    EXPECT_NE(dynamic_cast<ZELCommandsNamespace::StrongTypeOptionsPropertyImpl*>(first.GetImpl().get()), nullptr);
}

} // namespace
