/*
 * Reads one JSON object with a single pass of a character state machine. Each byte is classified,
 * and the current state decides what that class may do. A stack of fifo_node holds every open
 * container with the member name being read; strings, numbers and literals are stored into the top
 * container as they end, and Close moves a finished container into its parent or, for the
 * outermost one, hands it back as the root. Parse returns that root only when the stack is empty
 * at the end of the text.
 */
#include "CJsonParser.h"

#include "CJsonArray.h"
#include "CJsonError.h"

namespace {

enum State
{
    BeforeRoot = 0,
    BeforeName = 1,
    InName = 2,
    InString = 4,
    BeforeValue = 5,
    AfterName = 6,
    InNumber = 9,
    InLiteral = 10,
    AfterValue = 11
};

enum ByteClass
{
    Blank,
    Quote,
    NumberStart,
    Colon,
    Comma,
    OpenObject,
    OpenArray,
    CloseBracket,
    Other
};

// Only the space counts as blank: tab, CR and LF fall to Other, which in BeforeValue starts a
// literal and in the states between tokens is a syntax error.
ByteClass Classify(char c)
{
    switch (c) {
    case ' ':
        return Blank;
    case '"':
    case '\'':
        return Quote;
    case '-':
    case '.':
        return NumberStart;
    case ':':
        return Colon;
    case ',':
        return Comma;
    case '{':
        return OpenObject;
    case '[':
        return OpenArray;
    case '}':
    case ']':
        return CloseBracket;
    default:
        // Letters are Other, yet InNumber accepts Other, so "12abc" is read as a number whose
        // value is 12.
        return c >= '0' && c <= '9' ? NumberStart : Other;
    }
}

[[noreturn]] void SyntaxError()
{
    throw CJsonError(CJsonError::SyntaxError);
}

} // namespace

void CJsonParser::Open(Stack& stack, std::unique_ptr<CJsonValue> container)
{
    // With MaxDepth 256, opening a 257th nested container throws.
    if (stack.size() >= MaxDepth)
        SyntaxError();
    stack.push_back({std::move(container), std::string()});
}

void CJsonParser::Store(Stack& stack, std::unique_ptr<CJsonValue> value)
{
    fifo_node& top = stack.back();
    // For an object, memberName is the name read last for this container, set when the name's
    // closing quote arrived.
    if (top.container->GetType() == CJsonValue::Array)
        static_cast<CJsonArray&>(*top.container).Adopt(std::move(value));
    else
        static_cast<CJsonObject&>(*top.container).Adopt(top.memberName, std::move(value));
}

std::unique_ptr<CJsonObject> CJsonParser::Close(Stack& stack, char bracket)
{
    if (stack.empty())
        SyntaxError();
    // A bracket that does not match the innermost container, as in {"a":[1}, is a syntax error.
    const unsigned expected = bracket == '}' ? CJsonValue::Object : CJsonValue::Array;
    if (stack.back().container->GetType() != expected)
        SyntaxError();
    std::unique_ptr<CJsonValue> container = std::move(stack.back().container);
    stack.pop_back();
    // The bottom of the stack is always the root object, because BeforeRoot opens nothing else, so
    // this downcast holds.
    if (stack.empty())
        return std::unique_ptr<CJsonObject>(static_cast<CJsonObject*>(container.release()));
    Store(stack, std::move(container));
    return nullptr;
}

std::unique_ptr<CJsonObject> CJsonParser::Parse(const std::string& text)
{
    Stack stack;
    std::unique_ptr<CJsonObject> result;
    std::string buffer;
    std::string number;
    char quote = 0;
    State state = BeforeRoot;

    // After a comma an array expects another value and an object another name; a comma after the
    // root has closed finds an empty stack and throws.
    auto nextMember = [&] {
        if (stack.empty())
            SyntaxError();
        state = stack.back().container->GetType() == CJsonValue::Array ? BeforeValue : BeforeName;
    };
    // Once the root closes, the state stays AfterValue, where only blanks may follow; any later
    // comma or bracket throws.
    auto close = [&](char bracket) {
        std::unique_ptr<CJsonObject> root = Close(stack, bracket);
        if (root)
            result = std::move(root);
        state = AfterValue;
    };
    // Ends a number or literal at a blank, "," or closing bracket.
    auto endToken = [&](ByteClass cls, char c) {
        if (cls == Blank)
            state = AfterValue;
        else if (cls == Comma)
            nextMember();
        else
            close(c);
    };

    for (const char c : text) {
        // NUL bytes are dropped everywhere, even inside names and strings.
        if (c == '\0')
            continue;
        const ByteClass cls = Classify(c);
        switch (state) {
        case BeforeRoot:
            if (cls == OpenObject) {
                Open(stack, std::make_unique<CJsonObject>());
                state = BeforeName;
            } else if (cls != Blank) {
                SyntaxError();
            }
            break;
        case BeforeName:
            if (cls == Quote) {
                buffer.clear();
                quote = c;
                state = InName;
            } else if (cls != Blank) {
                SyntaxError();
            }
            break;
        case InName:
            // Only the quote that opened the name ends it; the other quote character is kept, so
            // 'a"b' names a"b.
            if (c == quote) {
                stack.back().memberName = buffer;
                state = AfterName;
            } else {
                buffer += c;
            }
            break;
        case InString:
            if (c == quote) {
                // The text is stored verbatim: a backslash is kept as an ordinary character.
                Store(stack, std::make_unique<CJsonValueString>(buffer));
                state = AfterValue;
            } else {
                buffer += c;
            }
            break;
        case BeforeValue:
            switch (cls) {
            case Blank:
                break;
            case Quote:
                buffer.clear();
                quote = c;
                state = InString;
                break;
            case NumberStart:
                number.assign(1, c);
                state = InNumber;
                break;
            case OpenObject:
                Open(stack, std::make_unique<CJsonObject>());
                state = BeforeName;
                break;
            case OpenArray:
                // The state stays BeforeValue, so a "]" right after "[" reaches the default case
                // and throws; an empty array is therefore an error.
                Open(stack, std::make_unique<CJsonArray>());
                break;
            case Other:
                buffer.assign(1, c);
                state = InLiteral;
                break;
            default:
                SyntaxError();
            }
            break;
        case AfterName:
            if (cls == Colon)
                state = BeforeValue;
            else if (cls != Blank)
                SyntaxError();
            break;
        case InNumber:
            // Signs and letters keep the number going, so 1e-5 is gathered whole before
            // CJsonValueNumber reads it.
            if (cls == NumberStart || cls == Other) {
                number += c;
            } else if (cls == Blank || cls == Comma || cls == CloseBracket) {
                Store(stack, std::make_unique<CJsonValueNumber>(number));
                endToken(cls, c);
            } else {
                SyntaxError();
            }
            break;
        case InLiteral:
            if (cls == Other) {
                buffer += c;
            } else if (cls == Blank || cls == Comma || cls == CloseBracket) {
                Store(stack, ParseLiteral(buffer));
                endToken(cls, c);
            } else {
                SyntaxError();
            }
            break;
        case AfterValue:
            if (cls == Comma)
                nextMember();
            else if (cls == CloseBracket)
                close(c);
            else if (cls != Blank)
                SyntaxError();
            break;
        }
    }
    // Text that ends with a container still open gives null with no error, and so does text
    // holding only blanks.
    return stack.empty() ? std::move(result) : nullptr;
}

std::unique_ptr<CJsonValue> CJsonParser::ParseLiteral(const std::string& word)
{
    // Comparison is exact, so True or NULL throw.
    if (word == "true")
        return std::make_unique<CJsonValueBool>(true);
    if (word == "false")
        return std::make_unique<CJsonValueBool>(false);
    if (word == "null")
        return std::make_unique<CJsonValueNull>();
    SyntaxError();
}
