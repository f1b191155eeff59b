/*
 * Checks the JSON value model directly, without the parser: how number text becomes a double and
 * is written back, how each scalar and empty container writes itself, and the numeric type tags.
 * Objects and arrays keep their own copy of every value they are given, so later changes to the
 * source, or its destruction, leave them unchanged. Objects order members by name bytes, and a
 * later Set replaces an earlier value of the same name. Each null or wrong-kind input tried is
 * expected to throw CJsonError with code 0, checked through ErrorCode.
 */
#include "CJsonArray.h"
#include "CJsonError.h"
#include "CJsonObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Runs action and returns the code of the CJsonError it throws, or -1 when it returns normally, so
// a check for 0 also fails if nothing is thrown at all.
int ErrorCode(void (*action)())
{
    try {
        action();
    } catch (const CJsonError& e) {
        return e.GetCode();
    }
    return -1;
}

TEST(CJsonModel, NumberReadsLongestDecimalPrefix)
{
    // Only a leading decimal number is read and the rest ignored: "12ab" gives 12, and "1e+" gives
    // 1 because an exponent without digits is dropped. A leading '+' is taken, but a leading
    // blank, a hex prefix, "inf" and "nan" give 0; overflow gives plus or minus HUGE_VAL and
    // underflow gives 0.
    struct Case
    {
        const char* text;
        double value;
    } cases[] = {
        {"2.5", 2.5},     {"-7", -7},        {".5", 0.5},        {"1.5e+3", 1500},  {"1.5E-1", 0.15},
        {"12ab", 12},     {"1x", 1},         {"1e", 1},          {"1e+", 1},        {"3.", 3},
        {"-", 0},         {".", 0},          {"", 0},            {"abc", 0},        {"--1", 0},
        {"+4", 4},        {"0x10", 0},       {"-inf", 0},        {"nan", 0},        {" 1", 0},
        {"1\r\n", 1},     {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL}, {"1e-999", 0}, {"007", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at -123 so that a case expecting 0 proves GetValue wrote a value even when no
        // digits were read.
        double out = -123;
        CJsonValueNumber(c.text).GetValue(out);
        EXPECT_EQ(out, c.value);
    }
}

TEST(CJsonModel, NumberWritesSixSignificantDigits)
{
    // The expected texts follow printf's %g: six significant digits, so 1234567 rounds to
    // 1.23457e+06, and exponent form once the exponent drops below -4, so 0.00001 is 1e-05 while
    // 0.0001 stays fixed; an overflowed value writes as inf.
    struct Case
    {
        const char* text;
        const char* written;
    } cases[] = {
        {"2.5", "2.5"},         {"1500", "1500"},         {"0.1", "0.1"},     {"0.00001", "1e-05"},
        {"1234567", "1.23457e+06"}, {"0.0001", "0.0001"}, {"123456", "123456"}, {"-2", "-2"},
        {"0", "0"},             {"1e100", "1e+100"},      {"1e999", "inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CJsonValueNumber(c.text).ToString(), c.written);
    }
}

TEST(CJsonModel, ScalarsWriteThemselvesUnescaped)
{
    // Strings are written between double quotes with their quote, backslash and newline bytes
    // copied as they are.
    EXPECT_EQ(CJsonValueString("a\"b\\c\n").ToString(), "\"a\"b\\c\n\"");
    EXPECT_EQ(CJsonValueBool(true).ToString(), "true");
    EXPECT_EQ(CJsonValueBool(false).ToString(), "false");
    EXPECT_EQ(CJsonValueNull().ToString(), "null");
    EXPECT_EQ(CJsonObject().ToString(), "{}");
    EXPECT_EQ(CJsonArray().ToString(), "[]");
    bool flag = false;
    CJsonValueBool(true).GetValue(flag);
    EXPECT_TRUE(flag);
}

TEST(CJsonModel, TypeTags)
{
    // The tags run 0 to 5 in the order string, number, object, array, null, bool; the other tests
    // compare against the CJsonValue enumerators instead.
    EXPECT_EQ(CJsonValueString("").GetType(), 0u);
    EXPECT_EQ(CJsonValueNumber("1").GetType(), 1u);
    EXPECT_EQ(CJsonObject().GetType(), 2u);
    EXPECT_EQ(CJsonArray().GetType(), 3u);
    EXPECT_EQ(CJsonValueNull().GetType(), 4u);
    EXPECT_EQ(CJsonValueBool(false).GetType(), 5u);
}

TEST(CJsonModel, ObjectStoresDeepCopiesInNameOrder)
{
    CJsonObject inner;
    const CJsonValueNumber one("1");
    inner.Set("x", &one);

    CJsonObject object;
    object.Set("b", &inner);
    object.Set("a", &one);
    object.Set("B", &one);
    object.Set("\xC3\xA9", &one);
    // Changing inner after it was stored must not show in object, since Set kept its own copy.
    inner.Set("y", &one);

    // Names come out in byte order: uppercase "B" before lowercase, and the name made of bytes
    // above 0x7F last.
    EXPECT_EQ(object.ToString(), "{\"B\":1,\"a\":1,\"b\":{\"x\":1},\"\xC3\xA9\":1}");
    ASSERT_NE(object.GetValue("b"), nullptr);
    // The stored member is a separate object, not the one passed to Set.
    EXPECT_NE(object.GetValue("b"), &inner);
    EXPECT_EQ(object.GetValue("missing"), nullptr);

    const CJsonValueString replaced("r");
    // Setting an existing name replaces its value rather than adding a second member.
    object.Set("a", &replaced);
    EXPECT_EQ(object.GetValue("a")->ToString(), "\"r\"");

    object.Clear();
    EXPECT_EQ(object.ToString(), "{}");
}

TEST(CJsonModel, ArrayStoresDeepCopiesInOrder)
{
    CJsonArray array;
    const CJsonValueNumber two("2");
    const CJsonValueNull null;
    array.Add(&two);
    array.Add(&null);
    // nested copies the two elements the array holds now, so adding it afterwards gives a third
    // element and no self-reference.
    CJsonArray nested(&array);
    array.Add(&nested);

    EXPECT_EQ(array.Count(), 3);
    EXPECT_EQ(array.ToString(), "[2,null,[2,null]]");
    EXPECT_EQ(array.GetAt(2)->GetType(), CJsonValue::Array);
    EXPECT_NE(array.GetAt(0), &two);
    EXPECT_EQ(array.GetAt(3), nullptr);
    // Any index at or past Count, up to the largest unsigned value, gives nullptr.
    EXPECT_EQ(array.GetAt(~0u), nullptr);
}

TEST(CJsonModel, CopiesAreIndependentOfTheirSource)
{
    auto source = std::make_unique<CJsonObject>();
    CJsonArray list;
    const CJsonValueBool yes(true);
    list.Add(&yes);
    source->Set("list", &list);

    // Four copies are taken, by Clone, by the pointer constructor, and by CopyTo into a member map
    // and into an element list; all must survive the source being destroyed at reset.
    std::unique_ptr<CJsonValue> clone = CJsonValue::Clone(source.get());
    CJsonObject copy(source.get());
    CJsonObject::Members members;
    source->CopyTo(members);
    CJsonArray::Elements elements;
    // GetValue returns the member as a base pointer; the cast matches the CJsonArray stored under
    // "list".
    static_cast<CJsonArray*>(source->GetValue("list"))->CopyTo(elements);
    source.reset();

    EXPECT_EQ(clone->ToString(), "{\"list\":[true]}");
    EXPECT_EQ(copy.ToString(), "{\"list\":[true]}");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.at("list")->ToString(), "[true]");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]->ToString(), "true");
}

TEST(CJsonModel, CopyToReplacesEntriesOfTheSameName)
{
    CJsonObject object;
    const CJsonValueNumber one("1");
    object.Set("a", &one);
    CJsonObject::Members out;
    out["a"] = std::make_unique<CJsonValueNull>();
    out["z"] = std::make_unique<CJsonValueNull>();
    // CopyTo overwrites "a" but leaves "z", which object does not have, in place.
    object.CopyTo(out);
    EXPECT_EQ(out.at("a")->ToString(), "1");
    EXPECT_EQ(out.size(), 2u);
}

TEST(CJsonModel, MissingValuesRaiseCodeZero)
{
    // Null arguments to lookups, cloning, both pointer constructors, Set and Add are each expected
    // to throw code 0.
    EXPECT_EQ(ErrorCode([] { CJsonObject().GetValue(nullptr); }), 0);
    EXPECT_EQ(ErrorCode([] { CJsonValue::Clone(nullptr); }), 0);
    EXPECT_EQ(ErrorCode([] { CJsonObject{static_cast<const CJsonValue*>(nullptr)}; }), 0);
    EXPECT_EQ(ErrorCode([] { CJsonArray{static_cast<const CJsonValue*>(nullptr)}; }), 0);
    EXPECT_EQ(ErrorCode([] { CJsonObject().Set("a", nullptr); }), 0);
    EXPECT_EQ(ErrorCode([] { CJsonArray().Add(nullptr); }), 0);
    // A copy constructor given the other container kind has no source to copy.
    EXPECT_EQ(ErrorCode([] {
                  const CJsonArray array;
                  CJsonObject{static_cast<const CJsonValue*>(&array)};
              }),
              0);
    EXPECT_EQ(ErrorCode([] {
                  const CJsonValueNull null;
                  CJsonArray{static_cast<const CJsonValue*>(&null)};
              }),
              0);
}

} // namespace
