/*
 * Turns script text into a list of steps, one step per line, and resolves the escapes in the text
 * of send, chunk and expect. Parse is the only place that fills the steps. StepsFor builds a new
 * vector shaped by the connection's fault and leaves the stored steps unchanged, so every
 * connection starts from the same script.
 */
#include "Script.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int SplitPauseMs = 100;

// Gives the value of one hexadecimal digit in either case. Any other character gives -1, which
// Unescape rejects as a bad escape.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Resolves the escapes; false on an unknown or cut escape.
bool Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // A backslash as the last character is a cut escape.
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // \x needs two more characters. For "\x4", i sits on the x at index 1, and 1 + 2 >= 3,
            // so the escape fails.
            if (i + 2 >= in.size())
                return false;
            const int high = HexDigit(in[i + 1]);
            const int low = HexDigit(in[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

} // namespace

Script Script::Parse(const std::string& text)
{
    Script script;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // A CR before the LF is dropped, so scripts with CR LF or LF line endings read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        // The word ends at the first space and the argument is everything after it. So "send  x",
        // with two spaces, sends " x". A line with no space has an empty argument.
        const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        ScriptStep step{ScriptStep::Kind::Close, {}, 0};
        bool ok = true;
        if (word == "send" || word == "chunk" || word == "expect") {
            ok = Unescape(argument, step.text);
            // send is a chunk with LF added after unescaping, so "send abc" writes "abc\n". Expect
            // text gets no LF because received lines are stored without it.
            if (word == "send")
                step.text += '\n';
            step.kind = word == "expect" ? ScriptStep::Kind::Expect : ScriptStep::Kind::Chunk;
        } else if (word == "pause") {
            step.kind = ScriptStep::Kind::Pause;
            const char* end = argument.data() + argument.size();
            const auto result = std::from_chars(argument.data(), end, step.milliseconds);
            // The number must fill the whole argument. "pause 10ms", "pause -5" and an empty
            // argument are all rejected.
            ok = !argument.empty() && result.ec == std::errc() && result.ptr == end && step.milliseconds >= 0;
        } else if (word == "close" || word == "reset") {
            step.kind = word == "close" ? ScriptStep::Kind::Close : ScriptStep::Kind::Reset;
            // close and reset take no argument, so "close now" is rejected.
            ok = argument.empty();
        } else {
            ok = false;
        }
        if (!ok)
            throw std::runtime_error("script line " + std::to_string(number) + ": cannot read \"" + line + "\"");
        script.steps.push_back(step);
    }
    return script;
}

std::vector<ScriptStep> Script::StepsFor(Fault fault) const
{
    switch (fault) {
    case Fault::Silence:
        return {};
    case Fault::SplitLines: {
        std::vector<ScriptStep> split;
        for (const ScriptStep& step : steps) {
            // Non-chunk steps, and chunks shorter than two bytes, pass through unchanged. A 5-byte
            // chunk becomes 2 bytes, a 100 ms pause, then 3 bytes.
            if (step.kind != ScriptStep::Kind::Chunk || step.text.size() < 2) {
                split.push_back(step);
                continue;
            }
            const std::size_t half = step.text.size() / 2;
            split.push_back({ScriptStep::Kind::Chunk, step.text.substr(0, half), 0});
            split.push_back({ScriptStep::Kind::Pause, {}, SplitPauseMs});
            split.push_back({ScriptStep::Kind::Chunk, step.text.substr(half), 0});
        }
        return split;
    }
    case Fault::Close:
        return {{ScriptStep::Kind::Close, {}, 0}};
    case Fault::Foreign:
        // An empty expect text is found in every line, so the foreign fault waits for any received
        // line, sends the refusal and closes.
        return {{ScriptStep::Kind::Expect, {}, 0}, {ScriptStep::Kind::Chunk, ForeignText, 0},
                {ScriptStep::Kind::Close, {}, 0}};
    case Fault::None:
    case Fault::ErrorReplies:
    case Fault::AckFalse:
    case Fault::ReportSyntax:
    case Fault::ReportOtherId:
    case Fault::BadDiag:
    case Fault::NoConfig:
    case Fault::NoOut:
    case Fault::ErrorOnce:
    case Fault::NoAck:
        break;
    }
    return steps;
}
