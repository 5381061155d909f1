/*
 * Checks how values convert between WeakValue and C++ types through five type tags, and how a
 * WeakValue reports and guards its kind. The main test runs a table of values through each tag's
 * Extract, with outputs preset so that a write during a refusal shows up. The other tests cover
 * NaN, the wrapping direction and the accessors. The tests share no state and can run in any
 * order.
 */
#include "ZELCommands/VectorOfIntType.h"
#include "ZELCommandsInfra/StrongTypes.h"
#include "ZELCommandsInfra/WeakValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace ZELCommandsNamespace;

// FromNumber returns a shared pointer, so each value is copied into the vector and outlives the
// temporary pointer.
std::vector<WeakValue> Numbers(std::initializer_list<double> numbers)
{
    std::vector<WeakValue> items;
    for (const double number : numbers)
        items.push_back(*WeakValue::FromNumber(number));
    return items;
}

// An empty optional means the tag must refuse the value; a filled one holds the expected result.
// In a row, {} is therefore a refusal, while std::vector<int>{} is a successful conversion to an
// empty vector.
struct ConversionCase {
    const char* name;
    std::shared_ptr<WeakValue> value;
    std::optional<bool> asBool;
    std::optional<int> asInt;
    std::optional<double> asDouble;
    std::optional<std::wstring> asString;
    std::optional<std::vector<int>> asInts;
};

// Each tag converts a value of its own kind only; where a row expects nothing the tag must
// refuse and leave the output as it was.
TEST(WeakValueConversion, EachTagTakesOnlyItsOwnKindOfValue)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // The int rows sit on both sides of the range: 2147483647 and -2147483648 convert, while one
    // step further out converts only to double, which holds these numbers exactly. Fractions are
    // refused and not rounded, and the string "7" is not parsed. An array converts only if each
    // element would convert to int by itself, so {1, 2.5} is refused as a whole.
    const ConversionCase cases[] = {
        {"undefined", WeakValue::Undefined(), {}, {}, {}, {}, {}},
        {"true", WeakValue::FromBool(true), true, {}, {}, {}, {}},
        {"false", WeakValue::FromBool(false), false, {}, {}, {}, {}},
        {"3", WeakValue::FromNumber(3), {}, 3, 3.0, {}, {}},
        {"-0", WeakValue::FromNumber(-0.0), {}, 0, -0.0, {}, {}},
        {"int max", WeakValue::FromNumber(2147483647.0), {}, 2147483647, 2147483647.0, {}, {}},
        {"int min", WeakValue::FromNumber(-2147483648.0), {}, std::numeric_limits<int>::min(), -2147483648.0, {}, {}},
        {"int max + 1", WeakValue::FromNumber(2147483648.0), {}, {}, 2147483648.0, {}, {}},
        {"int min - 1", WeakValue::FromNumber(-2147483649.0), {}, {}, -2147483649.0, {}, {}},
        {"2.5", WeakValue::FromNumber(2.5), {}, {}, 2.5, {}, {}},
        {"1e10", WeakValue::FromNumber(1e10), {}, {}, 1e10, {}, {}},
        {"infinity", WeakValue::FromNumber(infinity), {}, {}, infinity, {}, {}},
        {"numeric string", WeakValue::FromString(L"7"), {}, {}, {}, L"7", {}},
        {"empty string", WeakValue::FromString(L""), {}, {}, {}, L"", {}},
        {"empty array", WeakValue::FromArray({}), {}, {}, {}, {}, std::vector<int>{}},
        {"array of ints", WeakValue::FromArray(Numbers({1, -2, 2147483647})), {}, {}, {}, {},
         std::vector<int>{1, -2, 2147483647}},
        {"array with 2.5", WeakValue::FromArray(Numbers({1, 2.5})), {}, {}, {}, {}, {}},
        {"array with 1e10", WeakValue::FromArray(Numbers({1e10})), {}, {}, {}, {}, {}},
        {"array with a string", WeakValue::FromArray({*WeakValue::FromNumber(1), *WeakValue::FromString(L"2")}),
         {}, {}, {}, {}, {}},
        {"nested array", WeakValue::FromArray({*WeakValue::FromArray(Numbers({1}))}), {}, {}, {}, {}, {}},
    };

    for (const ConversionCase& c : cases) {
        // Adds the row's name to any failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        // Both bool values occur in the table, so no preset can stand out. True makes the "false"
        // row prove a write and makes a refusal that clears the output fail.
        bool b = true;
        EXPECT_EQ(BoolType::Extract(*c.value, b), c.asBool.has_value());
        EXPECT_EQ(b, c.asBool.value_or(true));

        // No row converts to 99, so finding it afterwards proves that nothing was written. The
        // presets 99.5, "kept" and {42} below work the same way.
        int i = 99;
        EXPECT_EQ(IntType::Extract(*c.value, i), c.asInt.has_value());
        EXPECT_EQ(i, c.asInt.value_or(99));

        double d = 99.5;
        EXPECT_EQ(DoubleType::Extract(*c.value, d), c.asDouble.has_value());
        EXPECT_EQ(d, c.asDouble.value_or(99.5));

        std::wstring s = L"kept";
        EXPECT_EQ(WStringType::Extract(*c.value, s), c.asString.has_value());
        EXPECT_EQ(s, c.asString.value_or(L"kept"));

        // For {1, 2.5} the first element fits and the second does not; the vector must still be
        // {42}, so no partial result may reach the output.
        std::vector<int> v{42};
        EXPECT_EQ(VectorOfIntType::Extract(*c.value, v), c.asInts.has_value());
        EXPECT_EQ(v, c.asInts.value_or(std::vector<int>{42}));

        // CanConvert is the same test through the singleton.
        EXPECT_EQ(IntType::GetInstance().CanConvert(*c.value), c.asInt.has_value());
        EXPECT_EQ(VectorOfIntType::GetInstance().CanConvert(*c.value), c.asInts.has_value());
    }
}

// Kept out of the table because NaN compares unequal to itself, so EXPECT_EQ could never match it;
// std::isnan checks the result instead.
TEST(WeakValueConversion, NotANumberIsADoubleButNoInt)
{
    const auto nan = WeakValue::FromNumber(std::numeric_limits<double>::quiet_NaN());
    int i = 5;
    EXPECT_FALSE(IntType::Extract(*nan, i));
    EXPECT_EQ(i, 5);
    // Starts as an ordinary number, so the isnan check below passes only if Extract wrote to it.
    double d = 0;
    EXPECT_TRUE(DoubleType::Extract(*nan, d));
    EXPECT_TRUE(std::isnan(d));
    // The element rule holds for NaN too: one such element makes the whole array unconvertible.
    EXPECT_FALSE(VectorOfIntType::GetInstance().CanConvert(*WeakValue::FromArray({*nan})));
}

// Covers the direction from C++ to script. Ints come out as doubles, so -7 is read back as -7.0,
// and the accessors throw if the wrapped kind is wrong.
TEST(WeakValueConversion, WrapMakesTheMatchingValue)
{
    EXPECT_TRUE(BoolType::CreateWeakValue(true)->AsBool());
    EXPECT_EQ(IntType::CreateWeakValue(-7)->AsNumber(), -7.0);
    EXPECT_EQ(DoubleType::CreateWeakValue(0.25)->AsNumber(), 0.25);
    EXPECT_EQ(WStringType::CreateWeakValue(L"h\u00e9")->AsString(), L"h\u00e9");

    const auto array = VectorOfIntType::CreateWeakValue({3, std::numeric_limits<int>::min()});
    // ASSERT stops the test on a mismatch, so AsArray is not called on another kind and the
    // indexing below stays within two elements.
    ASSERT_EQ(array->GetKind(), WeakValue::Kind::Array);
    ASSERT_EQ(array->AsArray().size(), 2u);
    EXPECT_EQ(array->AsArray()[0].AsNumber(), 3.0);
    EXPECT_EQ(array->AsArray()[1].AsNumber(), -2147483648.0);
    // What is wrapped converts back to the same value.
    std::vector<int> back;
    EXPECT_TRUE(VectorOfIntType::Extract(*array, back));
    EXPECT_EQ(back, (std::vector<int>{3, std::numeric_limits<int>::min()}));
}

TEST(WeakValue, KindsDescribeThemselvesAndGuardTheirAccessors)
{
    struct Row {
        std::shared_ptr<WeakValue> value;
        WeakValue::Kind kind;
        const char* description;
    };
    // One row per kind. The bool is false on purpose of the check below: a refusal is judged by
    // the exception and not by the value returned.
    const Row rows[] = {
        {WeakValue::Undefined(), WeakValue::Kind::Undefined, "undefined"},
        {WeakValue::FromBool(false), WeakValue::Kind::Bool, "a bool"},
        {WeakValue::FromNumber(1), WeakValue::Kind::Number, "a number"},
        {WeakValue::FromString(L"x"), WeakValue::Kind::String, "a string"},
        {WeakValue::FromArray({}), WeakValue::Kind::Array, "an array"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(row.value->GetKind(), row.kind);
        EXPECT_EQ(row.value->DescribeKind(), row.description);
        // Turns a std::logic_error into true and a normal return into false. An exception of
        // another type passes through and fails the test.
        const auto refuses = [](auto access) {
            try {
                access();
            } catch (const std::logic_error&) {
                return true;
            }
            return false;
        };
        // Each accessor must throw exactly when the kind is not its own: the number row allows
        // AsNumber and refuses the other three, and the undefined row refuses all four.
        EXPECT_EQ(refuses([&] { row.value->AsBool(); }), row.kind != WeakValue::Kind::Bool);
        EXPECT_EQ(refuses([&] { row.value->AsNumber(); }), row.kind != WeakValue::Kind::Number);
        EXPECT_EQ(refuses([&] { row.value->AsString(); }), row.kind != WeakValue::Kind::String);
        EXPECT_EQ(refuses([&] { row.value->AsArray(); }), row.kind != WeakValue::Kind::Array);
    }
    // A default-constructed value has the same kind as the one from Undefined().
    EXPECT_EQ(WeakValue().GetKind(), WeakValue::Kind::Undefined);
}

} // namespace
