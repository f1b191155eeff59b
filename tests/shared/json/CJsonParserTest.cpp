/*
 * Runs CJsonParser over texts covering its whole accepted grammar and checks each outcome as one
 * string: a parsed root written back by ToString, a null result, or CJsonError code 1. The tables
 * show a strict dialect: the root must be a non-empty object, either quote delimits a string with
 * no escapes, only spaces may separate tokens, NUL bytes are skipped, and text cut short gives
 * null rather than an error. Further tests bound the nesting depth, read the three literal words
 * on their own, and walk flux-results answers through the returned objects.
 */
#include "CJsonArray.h"
#include "CJsonError.h"
#include "CJsonParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Texts below use ' for readability where the parser takes either quote.
std::string Dq(std::string text)
{
    // Every single quote is changed, including ones inside string content, so cases whose text
    // holds an apostrophe spell out their quotes instead.
    std::replace(text.begin(), text.end(), '\'', '"');
    return text;
}

// Null stands for Parse returning an empty pointer without throwing.
enum class Outcome { Parsed, Null, SyntaxError };

struct Case
{
    const char* name;
    std::string text;
    Outcome outcome;
    std::string written;  // ToString of the root when parsed
};

// Folds the three outcomes into one comparable string, so a wrong outcome kind and wrong content
// fail the same EXPECT_EQ and print both sides.
std::string Describe(const std::string& text)
{
    try {
        auto root = CJsonParser::Parse(text);
        return root ? "parsed " + root->ToString() : "null";
    } catch (const CJsonError& e) {
        return "error " + std::to_string(e.GetCode());
    }
}

std::string Expected(const Case& c)
{
    switch (c.outcome) {
    case Outcome::Parsed:
        return "parsed " + c.written;
    case Outcome::Null:
        return "null";
    case Outcome::SyntaxError:
        break;
    }
    // Each syntax error is expected to carry code 1, unlike the code 0 the value model raises for
    // missing values.
    return "error 1";
}

TEST(CJsonParser, Grammar)
{
    // Parsed output is re-sorted by name and numbers are rewritten, so 1.5e3 comes back as 1500
    // and a lone '-' as 0. A string ends at the next quote of the kind that opened it, so a
    // backslash before that quote does not escape it. LF, TAB or CR between tokens is a syntax
    // error, yet an LF right after a number is accepted. Letters after a number are dropped, but a
    // quote after one or a leading '+' is an error. Truncated text gives null, while complete but
    // wrong text, such as "tru}", is an error.
    const Case cases[] = {
        {"flux answer",
         "{'requestId':'series_req','seconds':[1.5e3,null],'fields':[{'field':'H','label':'H','data':[true,-2]}]}",
         Outcome::Parsed,
         Dq("{'fields':[{'data':[true,-2],'field':'H','label':'H'}],'requestId':'series_req','seconds':[1500,null]}")},
        {"double quotes", Dq("{'a':'b'}"), Outcome::Parsed, Dq("{'a':'b'}")},
        {"single quote holds double", "{'a':'x\"y'}", Outcome::Parsed, "{\"a\":\"x\"y\"}"},
        {"double quote holds single", "{\"a\":\"x'y\"}", Outcome::Parsed, "{\"a\":\"x'y\"}"},
        {"quotes mixed in a name", "{\"it's\":1}", Outcome::Parsed, "{\"it's\":1}"},
        {"later member wins", "{'a':1,'a':2}", Outcome::Parsed, Dq("{'a':2}")},
        {"members sorted", "{'b':1,'a':2,'B':3}", Outcome::Parsed, Dq("{'B':3,'a':2,'b':1}")},
        {"blanks everywhere", "  { 'a' : [ 1 , true , null ] , 'b' : { 'c' : 'd' } }  ", Outcome::Parsed,
         Dq("{'a':[1,true,null],'b':{'c':'d'}}")},
        {"blanks inside strings", "{' a ':' b '}", Outcome::Parsed, Dq("{' a ':' b '}")},
        {"LF inside string", "{'a':'x\ny'}", Outcome::Parsed, Dq("{'a':'x\ny'}")},
        {"brackets inside string", "{'a':'{[:,]}'}", Outcome::Parsed, Dq("{'a':'{[:,]}'}")},
        {"backslash ends at quote", "{\"a\":\"x\\\"}", Outcome::Parsed, "{\"a\":\"x\\\"}"},
        {"empty string and name", "{'':''}", Outcome::Parsed, Dq("{'':''}")},
        {"nested arrays", "{'a':[[1,2],[3]]}", Outcome::Parsed, Dq("{'a':[[1,2],[3]]}")},
        {"objects in array", "{'a':[{'b':1},{'c':2}]}", Outcome::Parsed, Dq("{'a':[{'b':1},{'c':2}]}")},
        {"number with letters", "{'a':1x}", Outcome::Parsed, Dq("{'a':1}")},
        {"number ab", "{'a':12ab}", Outcome::Parsed, Dq("{'a':12}")},
        {"number plus", "{'a':-.5e+1}", Outcome::Parsed, Dq("{'a':-5}")},
        {"minus alone", "{'a':-}", Outcome::Parsed, Dq("{'a':0}")},
        {"LF after number", "{'a':1\n}", Outcome::Parsed, Dq("{'a':1}")},
        {"NUL bytes skipped", std::string("{'a\0b':'c\0d',\0'e':1}", 21), Outcome::Parsed,
         Dq("{'ab':'cd','e':1}")},
        {"NUL after root", std::string("{'a':1}\0 \0", 10), Outcome::Parsed, Dq("{'a':1}")},
        {"UTF-8 bytes in string", "{'u':'\xC2\xB5mol'}", Outcome::Parsed, Dq("{'u':'\xC2\xB5mol'}")},
        {"literals", "{'t':true,'f':false,'n':null}", Outcome::Parsed, Dq("{'f':false,'n':null,'t':true}")},

        {"unterminated", "{'a':1", Outcome::Null, ""},
        {"empty text", "", Outcome::Null, ""},
        {"only blanks", "   ", Outcome::Null, ""},
        {"ends in name", "{'ab", Outcome::Null, ""},
        {"ends in string", "{'a':'b", Outcome::Null, ""},
        {"ends in literal", "{'a':tru", Outcome::Null, ""},
        {"ends after comma", "{'a':1,", Outcome::Null, ""},
        {"ends in array", "{'a':[1,2]", Outcome::Null, ""},

        {"empty object", "{}", Outcome::SyntaxError, ""},
        {"empty object with blanks", "{  }", Outcome::SyntaxError, ""},
        {"empty array", "{'a':[]}", Outcome::SyntaxError, ""},
        {"empty array with blanks", "{'a':[ ]}", Outcome::SyntaxError, ""},
        {"array root", "[1]", Outcome::SyntaxError, ""},
        {"number root", "1", Outcome::SyntaxError, ""},
        {"trailing comma in object", "{'a':1,}", Outcome::SyntaxError, ""},
        {"trailing comma in array", "{'a':[1,]}", Outcome::SyntaxError, ""},
        {"short literal", "{'a':tru}", Outcome::SyntaxError, ""},
        {"capital literal", "{'a':True}", Outcome::SyntaxError, ""},
        {"digit in literal", "{'a':t1}", Outcome::SyntaxError, ""},
        {"letter after root", "{'a':1}x", Outcome::SyntaxError, ""},
        {"comma after root", "{'a':1},", Outcome::SyntaxError, ""},
        {"brace after root", "{'a':1}}", Outcome::SyntaxError, ""},
        {"second root", "{'a':1}{'b':2}", Outcome::SyntaxError, ""},
        {"LF between members", "{'a':1,\n'b':2}", Outcome::SyntaxError, ""},
        {"TAB before value", "{'a':\t1}", Outcome::SyntaxError, ""},
        {"CR before colon", "{'a'\r:1}", Outcome::SyntaxError, ""},
        {"LF after string", "{'a':'b'\n}", Outcome::SyntaxError, ""},
        {"brace closes array", "{'a':[1}}", Outcome::SyntaxError, ""},
        {"bracket closes object", "{'a':1]", Outcome::SyntaxError, ""},
        {"bare name", "{a:1}", Outcome::SyntaxError, ""},
        {"missing colon", "{'a' 1}", Outcome::SyntaxError, ""},
        {"missing value", "{'a':}", Outcome::SyntaxError, ""},
        {"colon in array", "{'a':[1:2]}", Outcome::SyntaxError, ""},
        {"two values", "{'a':1 2}", Outcome::SyntaxError, ""},
        {"quote after number", "{'a':1'}", Outcome::SyntaxError, ""},
        {"plus number", "{'a':+1}", Outcome::SyntaxError, ""},
    };
    // SCOPED_TRACE names the case in any failure message, since all cases share one EXPECT_EQ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(c.text), Expected(c));
    }
}

TEST(CJsonParser, ParseLiteral)
{
    bool value = false;
    // ParseLiteral accepts exactly the words true, false and null; a different case, a prefix, a
    // longer word or a leading blank throws code 1.
    auto t = CJsonParser::ParseLiteral("true");
    ASSERT_EQ(t->GetType(), CJsonValue::Bool);
    // The cast follows the type check above.
    static_cast<CJsonValueBool&>(*t).GetValue(value);
    EXPECT_TRUE(value);
    auto f = CJsonParser::ParseLiteral("false");
    static_cast<CJsonValueBool&>(*f).GetValue(value);
    EXPECT_FALSE(value);
    EXPECT_EQ(CJsonParser::ParseLiteral("null")->GetType(), CJsonValue::Null);
    for (const char* word : {"", "TRUE", "nul", "nulls", " true"}) {
        SCOPED_TRACE(word);
        try {
            CJsonParser::ParseLiteral(word);
            ADD_FAILURE() << "accepted";
        } catch (const CJsonError& e) {
            EXPECT_EQ(e.GetCode(), 1);
        }
    }
}

TEST(CJsonParser, NestingDepthIsBounded)
{
    // nested(depth) wraps depth-1 arrays in one object, so the text has depth levels in all:
    // nested(3) is {'a':[[1]]}.
    auto nested = [](int depth) {
        std::string text = "{'a':";
        for (int i = 1; i < depth; ++i)
            text += "[";
        text += "1";
        for (int i = 1; i < depth; ++i)
            text += "]";
        return text + "}";
    };
    EXPECT_EQ(Describe(nested(CJsonParser::MaxDepth)).substr(0, 6), "parsed");
    // One level past MaxDepth is a syntax error although the text is complete.
    EXPECT_EQ(Describe(nested(CJsonParser::MaxDepth + 1)), "error 1");

    std::string deepObjects;
    for (int i = 0; i < 200000; ++i)
        deepObjects += "{'a':";
    // 200000 unclosed objects or arrays end in error 1, not null: the depth limit is reported even
    // though the text is cut short, which alone would give null.
    EXPECT_EQ(Describe(deepObjects), "error 1");
    EXPECT_EQ(Describe("{'a':" + std::string(200000, '[')), "error 1");
}

// The flux-results answers as the status panel walks them.
TEST(CJsonParser, FluxResultsAnswers)
{
    const std::string series =
        "{\"requestId\":\"series_req\",\"seconds\":[1000,2800,null,4600],"
        "\"fields\":[{\"field\":\"co2_flux\",\"label\":\"CO2 flux\",\"data\":[1.25,null,3,-4.5]}]}";
    auto doc = CJsonParser::Parse(series);
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->GetValue("requestId")->ToString().find("series_req"), std::string::npos);

    // GetValue hands out the stored member; its type is checked before the static_cast below.
    auto* seconds = doc->GetValue("seconds");
    ASSERT_EQ(seconds->GetType(), CJsonValue::Array);
    CJsonArray::Elements secondsCopy;
    // CopyTo gives owned copies of the elements, indexed like the array, with null entries kept in
    // place.
    static_cast<CJsonArray*>(seconds)->CopyTo(secondsCopy);
    ASSERT_EQ(secondsCopy.size(), 4u);
    double t = 0;
    static_cast<CJsonValueNumber&>(*secondsCopy[3]).GetValue(t);
    EXPECT_EQ(t, 4600);
    EXPECT_EQ(secondsCopy[2]->GetType(), CJsonValue::Null);

    auto* fields = static_cast<CJsonArray*>(doc->GetValue("fields"));
    ASSERT_EQ(fields->Count(), 1);
    auto* field = static_cast<CJsonObject*>(fields->GetAt(0));
    EXPECT_EQ(field->GetValue("field")->ToString(), "\"co2_flux\"");
    auto* data = static_cast<CJsonArray*>(field->GetValue("data"));
    ASSERT_EQ(data->Count(), 4);
    double y = 0;
    static_cast<CJsonValueNumber*>(data->GetAt(3))->GetValue(y);
    EXPECT_EQ(y, -4.5);
    EXPECT_EQ(data->GetAt(1)->GetType(), CJsonValue::Null);
    // GetAt one past the last element gives nullptr.
    EXPECT_EQ(data->GetAt(4), nullptr);

    const std::string wind =
        "{\"requestId\":\"windrose_req\",\"seconds\":[1000,2800],\"fields\":["
        "{\"field\":\"wind_dir\",\"label\":\"Wind direction\",\"data\":[90,null]},"
        "{\"field\":\"wind_speed\",\"label\":\"Wind speed\",\"data\":[3,2.5]}]}";
    // Reassigning doc replaces the first document, so fields is looked up again in the new one
    // rather than reused.
    doc = CJsonParser::Parse(wind);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetValue("requestId")->ToString(), "\"windrose_req\"");
    fields = static_cast<CJsonArray*>(doc->GetValue("fields"));
    ASSERT_EQ(fields->Count(), 2);
    EXPECT_EQ(static_cast<CJsonObject*>(fields->GetAt(1))->GetValue("field")->ToString(), "\"wind_speed\"");

    // A member holding JSON null parses as a Null-typed value, not as a missing member.
    const std::string empty = "{\"requestId\":\"series_req\",\"seconds\":null,\"fields\":null}";
    doc = CJsonParser::Parse(empty);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetValue("seconds")->GetType(), CJsonValue::Null);

    // An answer cut short gives no document and no error.
    EXPECT_FALSE(CJsonParser::Parse(series.substr(0, series.size() / 2)));
}

} // namespace
