/*
 * Tests one xnode at a time. Values are converted to numbers and booleans, numbers are written as
 * text regardless of the global locale, and the tests check when setters notify listeners and set
 * the changed mark. Permission rules and listener order are checked too. The conversion tests use
 * standalone nodes; the rest use the TreeTest tree and its shared log of entries like "v:CO2D".
 */
#include "TreeFixture.h"
#include "xmlError.h"

#include <gmock/gmock.h>

#include <climits>
#include <limits>
#include <locale>
#include <sstream>

using ::testing::ElementsAre;

namespace {

// A numeric facet with a decimal comma, as a user's locale might have.
struct CommaDecimal : std::numpunct<char> {
    // A stream using this facet would print 1234.5 as "1.234,5".
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

class GlobalLocaleGuard {
public:
    // std::locale::global returns the locale it replaces, kept here for the destructor so later
    // tests get it back even after a failure.
    explicit GlobalLocaleGuard(const std::locale& locale) : previous(std::locale::global(locale)) {}
    ~GlobalLocaleGuard() { std::locale::global(previous); }

private:
    std::locale previous;
};

} // namespace

TEST(NodeConversions, ReadNumbersFromTheStartOfTheValue)
{
    struct Case {
        const char* value;
        double asDouble;
        int asInt;
    };
    // By these cases, leading spaces and trailing text are ignored, GetInt truncates toward zero
    // and saturates at INT_MAX or INT_MIN, "0x1A" reads only its 0, and "1e" reads as 1. 16777217
    // is 2^24+1, which a float cannot hold exactly.
    const Case cases[] = {
        {"", 0, 0},
        {"2.9", 2.9, 2},
        {"-2.9", -2.9, -2},
        {"  12.5 kPa", 12.5, 12},
        {"+7", 7, 7},
        {"-.5", -0.5, 0},
        {"1e3", 1000, 1000},
        {"1e", 1, 1},
        {"0x1A", 0, 0},
        {"16777217", 16777217, 16777217},
        {"2147483647", 2147483647.0, INT_MAX},
        {"1e12", 1e12, INT_MAX},
        {"-1e12", -1e12, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        xnode node("N", nullptr);
        node.SetValueSilently(c.value);
        EXPECT_DOUBLE_EQ(node.GetDouble(), c.asDouble);
        EXPECT_EQ(node.GetInt(), c.asInt);
    }
}

TEST(NodeConversions, NonNumbersThrowNamingTheNode)
{
    // A lone sign or point, "nan" and "inf" all throw; the two conversions word their messages
    // differently.
    for (const char* value : {"abc", " ", "-", ".", "+-1", "nan", "inf", "TRUE"}) {
        SCOPED_TRACE(value);
        xnode node("CO2D", nullptr);
        node.SetValueSilently(value);
        try {
            node.GetDouble();
            ADD_FAILURE() << "no error";
        } catch (const xmlError& e) {
            EXPECT_EQ(e.GetMessage(), "Float conversion error in CO2D");
        }
        try {
            node.GetInt();
            ADD_FAILURE() << "no error";
        } catch (const xmlError& e) {
            EXPECT_EQ(e.GetMessage(), "Integer conversion error. CO2D");
        }
    }
}

TEST(NodeConversions, BoolIsTrueOnlyForTrueInUpperOrLowerCase)
{
    // Only exact "TRUE" or "true" is true; "True", "1" and a trailing space are not.
    for (auto [value, expected] : std::vector<std::pair<const char*, bool>>{
             {"TRUE", true}, {"true", true}, {"True", false}, {"1", false}, {"", false}, {"TRUE ", false}}) {
        SCOPED_TRACE(value);
        xnode node("N", nullptr);
        node.SetValueSilently(value);
        EXPECT_EQ(node.GetBool(), expected);
    }
}

TEST(NodeConversions, NumbersIgnoreTheUsersLocale)
{
    // Under the comma facet the written values still have no ',' and no '.' grouping, and
    // GetDouble still reads '.'.
    GlobalLocaleGuard guard(std::locale(std::locale::classic(), new CommaDecimal));
    xnode node("N", nullptr);
    node.SetNumber(1234.5, false);
    EXPECT_EQ(node.GetValue(), "1234.5");
    EXPECT_DOUBLE_EQ(node.GetDouble(), 1234.5);
    node.SetIntValue(1234567, false);
    EXPECT_EQ(node.GetValue(), "1234567");
}

TEST_F(TreeTest, SetNumberStoresSixSignificantDigitsOnlyWhenDifferent)
{
    RecordingListener listener(log, "v");
    co2->AddListener(&listener);
    // 400.1f widens to 400.100006..., and six significant digits round it back to "400.1". 1234567
    // needs seven digits, so it becomes "1.23457e+06".
    co2->SetNumber(400.1f, true);
    EXPECT_EQ(co2->GetValue(), "400.1");
    co2->SetNumber(2.5, true);
    EXPECT_EQ(co2->GetValue(), "2.5");
    co2->SetNumber(1234567.0, true);
    EXPECT_EQ(co2->GetValue(), "1.23457e+06");
    co2->SetNumber(static_cast<std::int16_t>(-12), true);
    EXPECT_EQ(co2->GetValue(), "-12");
    EXPECT_EQ(log.size(), 4u);
    EXPECT_TRUE(co2->TakeChanged());

    // -12.0 writes the same "-12", so there is neither a notification nor a changed mark.
    co2->SetNumber(-12.0, true);
    EXPECT_EQ(log.size(), 4u);
    EXPECT_FALSE(co2->TakeChanged());

    // With false the value is stored and marked changed, but no listener is told.
    co2->SetNumber(3.0, false);
    EXPECT_EQ(co2->GetValue(), "3");
    EXPECT_EQ(log.size(), 4u);
    EXPECT_TRUE(co2->TakeChanged());
}

TEST(NodeConversions, SetNumberWritesWhatAClassicStreamWrites)
{
    // The values test rounding at the sixth digit, the switch to exponent form, signed zero,
    // subnormals, and infinities and NaNs of both signs.
    const double values[] = {0.0,
                             -0.0,
                             1e-5,
                             0.0001,
                             0.00012345678,
                             2.0 / 3.0,
                             9.999995,
                             99999.95,
                             123456.0,
                             999999.5,
                             1234567.0,
                             -400.125,
                             static_cast<double>(400.1f),
                             1e300,
                             -2.5e-308,
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
    for (double value : values) {
        std::ostringstream stream;
        stream.imbue(std::locale::classic());
        stream << value;
        xnode node("N", nullptr);
        node.SetNumber(value, false);
        EXPECT_EQ(node.GetValue(), stream.str());
    }
}

TEST_F(TreeTest, SetIntValueWritesDecimalTextAndNotifiesOnChange)
{
    RecordingListener listener(log, "v");
    co2->AddListener(&listener);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int before
    // negation. The repeated value and the non-notifying 5 add no log entry.
    co2->SetIntValue(-2147483647 - 1, true);
    EXPECT_EQ(co2->GetValue(), "-2147483648");
    co2->SetIntValue(-2147483647 - 1, true);
    co2->SetIntValue(5, false);
    EXPECT_EQ(co2->GetValue(), "5");
    EXPECT_THAT(log, ElementsAre("v:CO2D"));
}

TEST_F(TreeTest, SetValueNotifiesEvenWhenUnchanged)
{
    RecordingListener listener(log, "v");
    co2->AddListener(&listener);
    // Unlike SetNumber, SetValue with false still notifies on every call; only the changed mark
    // tells the two calls apart.
    co2->SetValue("1", false);
    EXPECT_TRUE(co2->TakeChanged());
    co2->SetValue("1", false);
    EXPECT_FALSE(co2->TakeChanged());
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(TreeTest, SilentSetMarksChangedWithoutListeners)
{
    RecordingListener listener(log, "v");
    co2->AddListener(&listener);
    // The silent set passes permission 0 as well as listeners, yet still marks the node changed.
    co2->SetPermission(0);
    co2->SetValueSilently("x");
    EXPECT_EQ(co2->GetValue(), "x");
    EXPECT_TRUE(co2->TakeChanged());
    EXPECT_TRUE(log.empty());
}

TEST_F(TreeTest, PermissionZeroLocksForGood)
{
    co2->SetPermission(0);
    EXPECT_THROW(co2->SetValue("1", false), xmlError);
    // Raising permission back to 2 does not unlock the node; only a forced SetValue gets through.
    co2->SetPermission(2);
    EXPECT_TRUE(co2->IsLocked());
    EXPECT_THROW(co2->SetValue("1", false), xmlError);
    co2->SetValue("1", true);
    EXPECT_EQ(co2->GetValue(), "1");
}

TEST_F(TreeTest, InvalidPermissionThrowsAndKeepsTheOldOne)
{
    for (int permission : {-1, 3, 100}) {
        try {
            co2->SetPermission(permission);
            ADD_FAILURE() << permission;
        } catch (const xmlError& e) {
            EXPECT_EQ(e.GetMessage(), "Invalid permission.");
        }
    }
    // Each rejected value leaves the earlier permission 2 in place.
    EXPECT_EQ(co2->GetPermission(), 2);
    EXPECT_FALSE(co2->IsLocked());
}

TEST_F(TreeTest, ListenerListsKeepOrderDuplicatesAndRemoval)
{
    RecordingListener a(log, "a");
    RecordingListener b(log, "b");
    co2->AddListener(&a);
    co2->AddListener(&b);
    co2->AddListener(&a);
    // Duplicates are kept and called in insertion order; the null entry produces no call.
    co2->AddListener(nullptr);
    co2->NotifyListeners();
    EXPECT_THAT(log, ElementsAre("a:CO2D", "b:CO2D", "a:CO2D"));

    log.clear();
    // One RemoveListener takes out both entries of a.
    co2->RemoveListener(&a);
    co2->NotifyListeners();
    EXPECT_THAT(log, ElementsAre("b:CO2D"));

    log.clear();
    data->AddListenerToChildren(&a);
    data->AddCompletionListener(&b);
    // CO2D still holds b from above, so setting it logs b then a. H2OD gets a through
    // AddListenerToChildren. Data's completion listener runs only when Data closes, after both
    // children.
    tree->ApplyText("(KV4410(Data 5(CO2D 1)(H2OD 2)))", true);
    EXPECT_THAT(log, ElementsAre("b:CO2D", "a:CO2D", "a:H2OD", "b:Data"));
    data->RemoveCompletionListener(&b);
    log.clear();
    data->NotifyCompletionListeners();
    EXPECT_TRUE(log.empty());
}

TEST_F(TreeTest, MutedListenerIgnoresChanges)
{
    RecordingListener listener(log, "v");
    co2->AddListener(&listener);
    // The muted listener drops the notification rather than holding it, so unmuting brings no late
    // entry.
    listener.SetMuted(true);
    co2->SetValue("1", true);
    listener.SetMuted(false);
    EXPECT_TRUE(log.empty());
    co2->SetValue("2", true);
    EXPECT_THAT(log, ElementsAre("v:CO2D"));
}
