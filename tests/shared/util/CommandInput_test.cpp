/*
 * Checks two validators for command text. Each returns an empty string when the text can be sent,
 * and otherwise a message that begins with the field name and ": ".
 */
#include "CommandInput.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

TEST(CommandInput, TextThatWouldChangeTheTreeIsRefusedNamingTheField)
{
    struct Case { std::string text; bool sendable; };
    // Parentheses and control characters (newline, CR, tab, NUL) are refused, while braces and
    // blanks pass.
    const Case cases[] = {
        {"Site 4 north", true},
        {"", true},
        {"a{b}c", true},
        {"(Outputs ?)", false},
        {"value)", false},
        {"two\nlines", false},
        {"cr\r", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto problem = CommandTextProblem("Site name", c.text);
        EXPECT_EQ(problem.empty(), c.sendable);
        if (!c.sendable) {
            EXPECT_EQ(problem.rfind("Site name: ", 0), 0u);
        }
    }
}

TEST(CommandInput, NumbersMustReadWholeInTheCLocale)
{
    // Under a comma-decimal locale, the cases show that numbers are still read in the C locale.
    // "12,5" fails, "12.5" passes, and the whole text must be one finite number, apart from
    // surrounding blanks.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case { const char* text; bool number; };
    const Case cases[] = {
        {"12.5", true}, {"  -3e2 ", true}, {".5", true}, {"7", true},
        {"12,5", false}, {"12.5x", false}, {"", false}, {"  ", false},
        {"nan", false}, {"inf", false}, {"1 2", false}, {"(1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CommandNumberProblem("Latitude", c.text).empty(), c.number);
    }
    EXPECT_EQ(CommandNumberProblem("Latitude", "x"), "Latitude: enter a number.");
    // Restores the C numeric locale so later tests are not affected.
    std::setlocale(LC_NUMERIC, "C");
}
