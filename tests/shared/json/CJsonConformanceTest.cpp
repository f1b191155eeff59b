/*
 * Runs CJsonParser against conformance-style cases written for its narrow grammar, then against
 * thousands of generated and randomly edited documents. Outcome turns each parse into one
 * comparable string: the root's ToString text, "null" when Parse returns no root, or "error" when
 * a CJsonError is thrown. Fixed tables go through Check with one trace per case. DocumentGenerator
 * builds text and an equal CJsonObject model side by side, so the parser's output can be compared
 * with the model's ToString.
 */
#include "CJsonArray.h"
#include "CJsonError.h"
#include "CJsonParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

// Cases after the common JSON conformance suites (y_ must be accepted, n_ must
// be rejected, i_ free for the reader), written against this reader's
// restricted grammar: the root is an object, only blanks separate tokens,
// strings have no escapes, containers are never empty.

namespace {

const char* const kError = "error";
const char* const kNull = "null";

// Folds the three possible ends of a parse into one string, so each case expects any of them with
// a single compare.
std::string Outcome(const std::string& text)
{
    try {
        auto root = CJsonParser::Parse(text);
        return root ? root->ToString() : kNull;
    } catch (const CJsonError& e) {
        // Every syntax error is expected to carry code 1; another code fails the case but still
        // returns kError.
        EXPECT_EQ(e.GetCode(), 1);
        return kError;
    }
}

struct Case
{
    const char* name;
    std::string text;
    std::string expected;  // the root's text, kError or kNull
};

std::string Wrap(const std::string& value)
{
    // Places a value under key a so value cases keep the rule that the root is an object:
    // Wrap("0") is {"a":0}.
    return "{\"a\":" + value + "}";
}

// The root object left open.
std::string Unclosed(const std::string& value)
{
    // Unclosed("[1,") gives {"a":[1, which ends inside the document.
    return "{\"a\":" + value;
}

void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Names the failing case in the message, since all cases share one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outcome(c.text), c.expected);
    }
}

// Valid documents inside the grammar: each gives its exact model.
TEST(CJsonConformance, AcceptedDocuments)
{
    // Output is compact. Blanks are dropped, members come out in key order (max before min, id
    // before x), and a repeated key keeps its last value. Numbers print with at most six
    // significant digits, so 123.456789 becomes 123.457 and 123e45 becomes 1.23e+47.
    Check({
        {"y_object_basic", "{\"asd\":\"sdf\"}", "{\"asd\":\"sdf\"}"},
        {"y_object_duplicated_key", "{\"a\":\"b\",\"a\":\"c\"}", "{\"a\":\"c\"}"},
        {"y_object_duplicated_key_and_value", "{\"a\":\"b\",\"a\":\"b\"}", "{\"a\":\"b\"}"},
        {"y_object_empty_key", "{\"\":0}", "{\"\":0}"},
        {"y_object_extreme_numbers", "{ \"min\": -1.0e+28, \"max\": 1.0e+28 }", "{\"max\":1e+28,\"min\":-1e+28}"},
        {"y_object_long_strings", "{\"x\":[{\"id\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}], \"id\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}",
         "{\"id\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\",\"x\":[{\"id\":\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}]}"},
        {"y_object_simple_nested", "{\"a\":{\"b\":{\"c\":[1,[2]]}}}", "{\"a\":{\"b\":{\"c\":[1,[2]]}}}"},
        {"y_object_with_spaces", "  {  \"a\"  :  1  }  ", "{\"a\":1}"},
        {"y_array_with_several_null", Wrap("[1,null,null,null,2]"), Wrap("[1,null,null,null,2]")},
        {"y_array_heterogeneous", Wrap("[null, 1, \"1\", {\"b\":false}]"), Wrap("[null,1,\"1\",{\"b\":false}]")},
        {"y_array_with_1_and_newline_free_spaces", Wrap("[ 1 ]"), Wrap("[1]")},
        {"y_number_0", Wrap("0"), Wrap("0")},
        {"y_number_negative_zero", Wrap("-0"), Wrap("-0")},
        {"y_number_negative_one", Wrap("-1"), Wrap("-1")},
        {"y_number_int_with_exp", Wrap("20e1"), Wrap("200")},
        {"y_number_real_capital_e", Wrap("1E22"), Wrap("1e+22")},
        {"y_number_real_capital_e_neg_exp", Wrap("1E-2"), Wrap("0.01")},
        {"y_number_real_capital_e_pos_exp", Wrap("1E+2"), Wrap("100")},
        {"y_number_real_exponent", Wrap("123e45"), Wrap("1.23e+47")},
        {"y_number_real_fraction_exponent", Wrap("123.456e78"), Wrap("1.23456e+80")},
        {"y_number_real_neg_exp", Wrap("1e-2"), Wrap("0.01")},
        {"y_number_simple_real", Wrap("123.456789"), Wrap("123.457")},
        {"y_number_after_space", Wrap(" 4"), Wrap("4")},
        {"y_number_minus_zero_exp", Wrap("-0e+0"), Wrap("-0")},
        {"y_string_space", Wrap("\" \""), Wrap("\" \"")},
        {"y_string_empty", Wrap("\"\""), Wrap("\"\"")},
        {"y_string_utf8", Wrap("\"\xE2\x82\xAC\xF0\x9D\x84\x9E\""), Wrap("\"\xE2\x82\xAC\xF0\x9D\x84\x9E\"")},
        {"y_string_with_del_character", Wrap("\"a\x7F" "a\""), Wrap("\"a\x7F" "a\"")},
        {"y_string_nonCharacterInUTF-8_U+FFFF", Wrap("\"\xEF\xBF\xBF\""), Wrap("\"\xEF\xBF\xBF\"")},
        {"y_string_comments", Wrap("\"a/*b*/c/*d//e\""), Wrap("\"a/*b*/c/*d//e\"")},
        {"y_string_in_array_with_leading_space", Wrap("[ \"asd\"]"), Wrap("[\"asd\"]")},
        {"y_string_pi", Wrap("\"\xCF\x80\""), Wrap("\"\xCF\x80\"")},
        {"y_literal_true", Wrap("true"), Wrap("true")},
        {"y_literal_false", Wrap("false"), Wrap("false")},
        {"y_literal_null", Wrap("null"), Wrap("null")},
        {"y_literals_in_array", Wrap("[true, false ,null]"), Wrap("[true,false,null]")},
    });
}

// Valid JSON that lies outside the grammar: what the reader makes of it.
TEST(CJsonConformance, ValidJsonOutsideTheGrammar)
{
    // Anything but an object at the root is an error, and so is an empty object or array at any
    // depth. A blank other than a space is an error, except a LF ending a number. An escaped quote
    // is an error too, because backslashes stay in the string rather than protecting the quote,
    // and the lone quote left after it is out of place.
    Check({
        {"y_array_empty", "[]", kError},
        {"y_array_root", "[1]", kError},
        {"y_structure_lonely_false", "false", kError},
        {"y_structure_lonely_int", "42", kError},
        {"y_structure_lonely_string", "\"asd\"", kError},
        {"y_object_empty", "{}", kError},
        {"y_object_empty_in_array", Wrap("[{}]"), kError},
        {"y_array_empty_in_object", Wrap("[]"), kError},
        {"y_array_arraysWithSpaces", Wrap("[[]   ]"), kError},
        {"y_object_with_newlines", "{\n\"a\": \"b\"\n}", kError},
        {"y_structure_whitespace_tab", "{\t\"a\":1}", kError},
        {"y_structure_trailing_newline", "{\"a\":1}\n", kError},
        {"y_structure_crlf_after_value", Wrap("\"b\"\r\n"), kError},
        {"y_array_with_leading_newline", Wrap("\n[1]"), kError},
        {"y_string_escaped_quote", Wrap("\"\\\"\""), kError},
        // Escapes are kept as written, not decoded.
        {"y_string_unicode_escape", Wrap("\"\\u0061\""), Wrap("\"\\u0061\"")},
        {"y_string_escaped_backslash", Wrap("\"\\\\\""), Wrap("\"\\\\\"")},
        {"y_string_escaped_newline", Wrap("\"a\\nb\""), Wrap("\"a\\nb\"")},
        {"y_object_escaped_null_in_key", "{\"foo\\u0000bar\": 42}", "{\"foo\\u0000bar\":42}"},
        // A number ending at LF takes the LF in, which the conversion ignores.
        {"y_number_then_newline", "{\"a\":1\n}", Wrap("1")},
        {"y_number_huge_precision", Wrap("1.000000000000000005"), Wrap("1")},
    });
}

// Invalid JSON: rejected, left without a document, or read leniently by design.
TEST(CJsonConformance, InvalidJson)
{
    // Broken structure, anything after the closing brace and a BOM before the opening one are
    // errors. Single quotes delimit strings, and raw control characters and bad escapes inside
    // strings are kept, except NUL, which is dropped. A token that starts with a digit, '-' or '.'
    // is read as a number up to the next delimiter, and only its leading numeric part counts. So
    // 1.2a-3 gives 1.2, 0x1 gives 0, and a token with no leading digits, such as -Infinity or a
    // lone '-', gives 0.
    Check({
        {"n_object_trailing_comma", "{\"id\":0,}", kError},
        {"n_object_missing_colon", "{\"a\" b}", kError},
        {"n_object_missing_key", "{:\"b\"}", kError},
        {"n_object_missing_value", "{\"a\":}", kError},
        {"n_object_non_string_key", "{1:1}", kError},
        {"n_object_unquoted_key", "{a: \"b\"}", kError},
        {"n_object_double_colon", "{\"x\"::\"b\"}", kError},
        {"n_object_several_trailing_commas", "{\"id\":0,,,,,}", kError},
        {"n_object_two_commas_in_a_row", "{\"a\":\"b\",,\"c\":\"d\"}", kError},
        {"n_object_trailing_comment", "{\"a\":\"b\"}/**/", kError},
        {"n_object_with_trailing_garbage", "{\"a\":\"b\"}#", kError},
        {"n_object_bracket_key", "{[: \"x\"}", kError},
        {"n_object_comma_instead_of_colon", "{\"x\", null}", kError},
        {"n_object_garbage_at_end", "{\"a\":\"a\" 123}", kError},
        {"n_object_missing_semicolon", "{\"a\" \"b\"}", kError},
        {"n_object_with_single_string", "{ \"foo\" : \"bar\", \"a\" }", kError},
        {"n_object_repeated_null_null", "{null:null,null:null}", kError},
        {"n_object_emoji", "{\xF0\x9F\x87\xA8\xF0\x9F\x87\xAD}", kError},
        {"n_structure_double_object", "{\"a\":1}{\"a\":1}", kError},
        {"n_structure_object_followed_by_closing_object", "{\"a\":1}}", kError},
        {"n_structure_comma_after_root", "{\"a\":1},", kError},
        {"n_structure_close_unopened_array", "1]", kError},
        {"n_structure_end_array", "]", kError},
        {"n_structure_angle_bracket_.", "<.>", kError},
        {"n_structure_open_object_close_array", "{]", kError},
        {"n_structure_open_object_open_array", "{[", kError},
        {"n_structure_mismatched_close", Wrap("[1}"), kError},
        {"n_structure_extra_array_close", Wrap("[\"x\"]]"), kError},
        {"n_structure_UTF8_BOM_no_data", "\xEF\xBB\xBF", kError},
        {"n_structure_UTF8_BOM_object", "\xEF\xBB\xBF{\"a\":1}", kError},
        {"n_structure_whitespace_formfeed", "{\f\"a\":1}", kError},
        {"n_structure_whitespace_U+2060_word_joiner", "{\xE2\x81\xA0\"a\":1}", kError},
        {"n_structure_null-byte-in-empty-array", Wrap(std::string("[\0]", 3)), kError},
        {"n_array_1_true_without_comma", Wrap("[1 true]"), kError},
        {"n_array_extra_comma", Wrap("[\"\",]"), kError},
        {"n_array_double_comma", Wrap("[1,,2]"), kError},
        {"n_array_missing_value", Wrap("[   , \"\"]"), kError},
        {"n_array_inner_array_no_comma", Wrap("[3[4]]"), kError},
        {"n_array_items_separated_by_semicolon", Wrap("[1:2]"), kError},
        {"n_array_colon_instead_of_comma", Wrap("[\"\": 1]"), kError},
        {"n_array_star_inside", Wrap("[*]"), kError},
        {"n_array_newlines_unclosed", Wrap("[\"a\",\n4\n,1,"), kError},
        {"n_array_spaces_vertical_tab_formfeed", Wrap("[\"\va\"\f]"), kError},
        {"n_number_++", Wrap("++1234"), kError},
        {"n_number_+1", Wrap("+1"), kError},
        {"n_number_1_000", Wrap("1 000"), kError},
        {"n_number_minus_space_1", Wrap("- 1"), kError},
        {"n_number_Inf", Wrap("Inf"), kError},
        {"n_number_NaN", Wrap("NaN"), kError},
        {"n_number_infinity", Wrap("Infinity"), kError},
        {"n_number_U+FF11_fullwidth_digit_one", Wrap("\xEF\xBC\x91"), kError},
        {"n_incomplete_false", Wrap("fals"), kError},
        {"n_incomplete_null", Wrap("nul"), kError},
        {"n_incomplete_true", Wrap("tru"), kError},
        {"n_structure_capitalized_True", Wrap("True"), kError},
        {"n_string_no_quotes_with_bad_escape", Wrap("\\n"), kError},
        {"n_string_escaped_quote_then_more", Wrap("\"\\\"x\""), kError},

        // Text that ends inside the document gives no document and no error.
        {"n_structure_no_data", "", kNull},
        {"n_single_space", " ", kNull},
        {"n_structure_open_object", "{", kNull},
        {"n_object_no-colon", "{\"a\"", kNull},
        {"n_object_unterminated-value", "{\"a\":\"a", kNull},
        {"n_structure_unclosed_object", "{\"asd\":\"asd\"", kNull},
        {"n_structure_object_unclosed_no_value", "{\"\":", kNull},
        {"n_structure_comma_instead_of_closing_brace", "{\"x\": true,", kNull},
        {"n_string_single_doublequote", Unclosed("\""), kNull},
        {"n_array_unclosed", Unclosed("[\"\""), kNull},
        {"n_array_unclosed_trailing_comma", Unclosed("[1,"), kNull},
        {"n_array_incomplete_invalid_value", Unclosed("[x"), kNull},
        {"n_structure_unclosed_array_partial_null", Unclosed("[ false, nul"), kNull},

        // Accepted by design.
        {"n_object_single_quote", "{'a':0}", "{\"a\":0}"},
        {"n_string_single_quote", Wrap("'single quote'"), Wrap("\"single quote\"")},
        {"n_string_unescaped_tab", Wrap("\"a\tb\""), Wrap("\"a\tb\"")},
        {"n_string_unescaped_newline", Wrap("\"new\nline\""), Wrap("\"new\nline\"")},
        {"n_string_unescaped_ctrl_char", Wrap(std::string("\"a\0a\"", 5)), Wrap("\"aa\"")},
        {"n_string_escape_x", Wrap("\"\\x00\""), Wrap("\"\\x00\"")},
        {"n_string_invalid_backslash_esc", Wrap("\"\\a\""), Wrap("\"\\a\"")},
        {"n_string_incomplete_escape", Wrap("\"\\\""), Wrap("\"\\\"")},
        {"n_string_invalid_utf8", Wrap("\"\xFF\""), Wrap("\"\xFF\"")},
        {"n_structure_null-byte-outside-string", std::string("{\"a\":1\0}", 8), Wrap("1")},
        {"n_structure_trailing_blanks_and_nul", std::string("{\"a\":1} \0 ", 10), Wrap("1")},
        {"n_number_-01", Wrap("-01"), Wrap("-1")},
        {"n_number_-1.0.", Wrap("-1.0."), Wrap("-1")},
        {"n_number_0.1.2", Wrap("0.1.2"), Wrap("0.1")},
        {"n_number_0.e1", Wrap("0.e1"), Wrap("0")},
        {"n_number_0e", Wrap("0e"), Wrap("0")},
        {"n_number_1.0e+", Wrap("1.0e+"), Wrap("1")},
        {"n_number_2.e3", Wrap("2.e3"), Wrap("2000")},
        {"n_number_.-1", Wrap(".-1"), Wrap("0")},
        {"n_number_.2e-3", Wrap(".2e-3"), Wrap("0.0002")},
        {"n_number_9.e+", Wrap("9.e+"), Wrap("9")},
        {"n_number_minus_infinity", Wrap("-Infinity"), Wrap("0")},
        {"n_number_hex_1_digit", Wrap("0x1"), Wrap("0")},
        {"n_number_with_leading_zero", Wrap("012"), Wrap("12")},
        {"n_number_invalid+-", Wrap("0e+-1"), Wrap("0")},
        {"n_number_real_without_fractional_part", Wrap("1."), Wrap("1")},
        {"n_number_starting_with_dot", Wrap(".123"), Wrap("0.123")},
        {"n_number_with_alpha", Wrap("1.2a-3"), Wrap("1.2")},
        {"n_number_expression", Wrap("1+2"), Wrap("1")},
        {"n_number_just_minus", Wrap("[-]"), Wrap("[0]")},
        {"n_number_then_tab", Wrap("[1\t]"), Wrap("[1]")},
    });
}

TEST(CJsonConformance, ImplementationDefined)
{
    std::string deep500 = "{\"a\":";
    // 500 opening brackets, a 1, then 500 closing brackets inside the root; the case below expects
    // kError for it.
    deep500 += std::string(500, '[') + "1" + std::string(500, ']') + "}";
    // Huge exponents print as inf or -inf and underflow prints as 0. The 48-digit integer takes
    // the short form -2.37462e+47. The string bytes of the truncated case are kept as given, and
    // both byte-order marks before the root are errors.
    Check({
        {"i_number_huge_exp", Wrap("0.4e00669999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999969999999006"), Wrap("inf")},
        {"i_number_neg_int_huge_exp", Wrap("-1e+9999"), Wrap("-inf")},
        {"i_number_real_underflow", Wrap("123e-10000000"), Wrap("0")},
        {"i_number_very_big_negative_int", Wrap("-237462374673276894279832749832423479823246327846"), Wrap("-2.37462e+47")},
        {"i_string_UTF-16LE_with_BOM", "\xFF\xFE{", kError},
        {"i_string_truncated-utf-8", Wrap("\"\xE0\xFF\""), Wrap("\"\xE0\xFF\"")},
        {"i_structure_500_nested_arrays", deep500, kError},
        {"i_structure_UTF-8_BOM_empty_object", "\xEF\xBB\xBF{}", kError},
    });
}

// Every strict prefix of a document that parses ends before the root closes:
// no document, no error.
TEST(CJsonConformance, TruncatedTextsGiveNoDocument)
{
    // The first document uses single quotes, which the reader accepts; the ASSERT makes sure each
    // full text parses, so the prefix checks mean something.
    const std::string documents[] = {
        "{'requestId':'series_req','seconds':[1.5e3,null],'fields':[{'field':'H','label':'H','data':[true,-2]}]}",
        "{ \"min\": -1.0e+28, \"max\": 1.0e+28 }",
        "{\"a\":{\"b\":{\"c\":[1,[2, false ,\"x y\"]]}},\"d\":null}",
    };
    for (const std::string& document : documents) {
        ASSERT_NE(Outcome(document), kNull);
        // length runs from 0 to size - 1, so the full text is never among the prefixes.
        for (size_t length = 0; length < document.size(); ++length) {
            SCOPED_TRACE(document.substr(0, length));
            EXPECT_EQ(Outcome(document.substr(0, length)), kNull);
        }
    }
}

// Random documents inside the grammar, built twice: as text with random
// blanks and quotes, and through the model. Both must agree.
class DocumentGenerator
{
public:
    // A fixed seed gives the same sequence of documents on each run, so a failing text can be
    // replayed from its trace.
    explicit DocumentGenerator(unsigned seed) : random(seed) {}

    // Appends one object of 1 to 4 members to text while setting the same members in model. depth
    // limits how deep objects may nest below this one. Words may repeat as keys, so the comparison
    // also covers how model and parser treat a repeated key.
    void Object(int depth, std::string& text, CJsonObject& model)
    {
        text += "{";
        const int members = Pick(1, 4);
        for (int i = 0; i < members; ++i) {
            if (i > 0)
                Separator(",", text);
            const std::string name = Word();
            Quoted(name, text);
            Separator(":", text);
            const std::unique_ptr<CJsonValue> value = Value(depth, text);
            model.Set(name, value.get());
        }
        Blanks(text);
        text += "}";
    }

private:
    std::unique_ptr<CJsonValue> Value(int depth, std::string& text)
    {
        Blanks(text);
        // With depth above 0 the draw is 0 to 5: arrays take cases 3 and 4, and objects the
        // default. At depth 0 or below the draw is 0 to 3, so objects stop, but arrays can still
        // nest, one time in four at each step.
        switch (Pick(0, depth > 0 ? 5 : 3)) {
        case 0: {
            const std::string word = Word();
            Quoted(word, text);
            return std::make_unique<CJsonValueString>(word);
        }
        case 1: {
            const std::string number = Number();
            text += number;
            Blanks(text);
            // The model gets the number text itself, not a value converted here.
            return std::make_unique<CJsonValueNumber>(number);
        }
        case 2: {
            static const char* const literals[] = {"true", "false", "null"};
            const std::string literal = literals[Pick(0, 2)];
            text += literal;
            Blanks(text);
            // The model's literal comes from the parser's own ParseLiteral.
            return CJsonParser::ParseLiteral(literal);
        }
        case 3:
        case 4: {
            auto array = std::make_unique<CJsonArray>();
            text += "[";
            const int elements = Pick(1, 4);
            for (int i = 0; i < elements; ++i) {
                if (i > 0)
                    Separator(",", text);
                const std::unique_ptr<CJsonValue> element = Value(depth - 1, text);
                array->Add(element.get());
            }
            Blanks(text);
            text += "]";
            return array;
        }
        default: {
            auto object = std::make_unique<CJsonObject>();
            Object(depth - 1, text, *object);
            return object;
        }
        }
    }

    // Inclusive at both ends: Pick(1, 4) yields 1, 2, 3 or 4.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    std::string Word()
    {
        // Neither quote character nor a backslash is among these letters, so a word can never end
        // its string early. The letters include punctuation of the grammar, a space, a tab, a
        // newline and non-ASCII bytes, all of which must survive inside quotes. A word may also be
        // empty.
        static const std::string letters = "abcAB _-:,{}[]0.9\xC2\xB5\t\n";
        std::string word;
        const int length = Pick(0, 6);
        for (int i = 0; i < length; ++i)
            word += letters[Pick(0, static_cast<int>(letters.size()) - 1)];
        return word;
    }

    std::string Number()
    {
        // The number has an optional sign and 0 to 99999, then half the time a fraction from 0 to
        // 999. One time in three it ends with an exponent from 0 to 30, using either e letter and
        // sign, as in -123.45e+7.
        std::string number = Pick(0, 1) ? "-" : "";
        number += std::to_string(Pick(0, 99999));
        if (Pick(0, 1))
            number += "." + std::to_string(Pick(0, 999));
        if (Pick(0, 2) == 0)
            number += std::string(Pick(0, 1) ? "e" : "E") + (Pick(0, 1) ? "-" : "+") + std::to_string(Pick(0, 30));
        return number;
    }

    void Quoted(const std::string& word, std::string& text)
    {
        // Either quote may open a string; the same one closes it.
        const char quote = Pick(0, 1) ? '"' : '\'';
        text += quote;
        text += word;
        text += quote;
        Blanks(text);
    }

    void Separator(const char* separator, std::string& text)
    {
        Blanks(text);
        text += separator;
        Blanks(text);
    }

    // One time in three this adds 1 to 3 spaces, otherwise none; a space is the only blank the
    // grammar allows.
    void Blanks(std::string& text) { text.append(Pick(0, 2) == 0 ? Pick(1, 3) : 0, ' '); }

    std::mt19937 random;
};

TEST(CJsonConformance, GeneratedDocumentsGiveTheirModel)
{
    DocumentGenerator generator(4410);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        CJsonObject model;
        // Depth 4 lets up to four objects nest below the root, while arrays may go deeper.
        generator.Object(4, text, model);
        SCOPED_TRACE(text);
        // ASSERT stops at the first mismatch, so one bad generator state does not flood the log.
        ASSERT_EQ(Outcome(text), model.ToString());
    }
}

// Random bytes drawn mostly from the grammar's own characters, and random
// edits of valid documents: every outcome is a document, no document or a
// syntax error; nothing crashes, hangs or leaks.
TEST(CJsonConformance, RandomTextsEndCleanly)
{
    std::mt19937 random(44);
    // The NUL is appended separately, because inside the literal it would end the string. The
    // other characters are mostly those of the grammar, plus tab, CR, LF, a backslash and two high
    // bytes.
    const std::string alphabet = std::string("{}[]:,'\" 0123456789-.eE+truefalsnl\t\r\n\\x\x80\xFF") + '\0';
    // pick(n) draws from 0 to n - 1.
    auto pick = [&](size_t size) { return std::uniform_int_distribution<size_t>(0, size - 1)(random); };

    size_t documents = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text(1, '{');
        // Each text is '{' followed by 0 to 47 random characters.
        const size_t length = pick(48);
        for (size_t j = 0; j < length; ++j)
            text += alphabet[pick(alphabet.size())];
        // This first loop only counts documents; its outcomes are not checked, so it mainly has to
        // finish without crashing.
        if (Outcome(text).front() == '{')
            ++documents;
    }

    DocumentGenerator generator(7);
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        CJsonObject model;
        generator.Object(3, text, model);
        // text is never empty, since every generated object has at least its braces, so at is
        // valid.
        const size_t at = pick(text.size());
        // One edit at a random position: delete (0), insert (1) or replace (2) one character.
        switch (pick(3)) {
        case 0:
            text.erase(at, 1);
            break;
        case 1:
            text.insert(at, 1, alphabet[pick(alphabet.size())]);
            break;
        default:
            text[at] = alphabet[pick(alphabet.size())];
            break;
        }
        const std::string outcome = Outcome(text);
        if (outcome.front() == '{')
            ++documents;
        // An exception other than CJsonError would escape Outcome and fail the test on its own.
        EXPECT_TRUE(outcome == kError || outcome == kNull || outcome.front() == '{') << text;
    }
    // At least one random or edited text must still parse, so both loops also reach the success
    // path.
    EXPECT_GT(documents, 0u);
}

} // namespace
