/*
 * Tests ToolCommandLine through a made-up tool with four options and a two-entry named list.
 * Options apply left to right into a Settings value. Bad input throws std::runtime_error with a
 * fixed message. Usage prints every option and named entry in order, wrapped to 78 columns.
 * CommandLine binds each option's handler to the Settings passed in, so the object it returns must
 * not outlive that Settings.
 */
#include "ToolCommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Mood { Calm, Grumpy };

// The second description is longer than one line of help, so the usage test can check that it is
// wrapped and kept whole.
const std::vector<NamedValue<Mood>> Moods = {
    {"calm", Mood::Calm, "answers as it should"},
    {"grumpy", Mood::Grumpy,
     "answers every question with a long complaint that runs well past the width of one line of help text"},
};

struct Settings {
    std::string name;
    int count = 0;
    std::vector<std::string> tags;
    Mood mood = Mood::Calm;
};

ToolCommandLine CommandLine(Settings& settings)
{
    return {"tool",
            "Does things.\nTwo paragraphs of them.\n",
            {
                {"--name", "TEXT", "its name", [&](const std::string& value) { settings.name = value; }},
                {"--count", "N", "how many", NumberInto(settings.count, "--count")},
                {"--tag", "TEXT", "a tag, each time given",
                 [&](const std::string& value) { settings.tags.push_back(value); }},
                {"--mood", "NAME", "the named mood below",
                 [&](const std::string& value) { settings.mood = Known(FindNamed(Moods, value), "mood", value); }},
            },
            HelpEntries(Moods)};
}

// words is taken by value because argv points into its strings' buffers, which stay valid while
// ApplyOptions runs; the word inserted first plays the program name.
void Apply(Settings& settings, std::vector<std::string> words)
{
    words.insert(words.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    ApplyOptions(CommandLine(settings), int(argv.size()), argv.data());
}

} // namespace

TEST(ToolCommandLine, OptionsApplyInTurn)
{
    Settings settings;
    // --name is given twice and the later value, y, wins, while each --tag is appended in turn,
    // giving a then b.
    Apply(settings, {"--tag", "a", "--name", "x", "--count", "7", "--tag", "b", "--mood", "grumpy", "--name", "y"});
    EXPECT_EQ(settings.name, "y");
    EXPECT_EQ(settings.count, 7);
    EXPECT_EQ(settings.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(settings.mood, Mood::Grumpy);
}

TEST(ToolCommandLine, BadCommandLinesSayWhatIsWrong)
{
    // A word without leading dashes counts as an unknown option, and a number with a sign or
    // trailing letters is rejected rather than read in part.
    const struct {
        std::vector<std::string> words;
        const char* message;
    } cases[] = {
        {{"--name"}, "missing value for --name"},
        {{"--count", "1", "--colour", "red"}, "unknown option: --colour"},
        {{"name", "x"}, "unknown option: name"},
        {{"--count", "-1"}, "bad number for --count: -1"},
        {{"--count", "3x"}, "bad number for --count: 3x"},
        {{"--mood", "sleepy"}, "unknown mood: sleepy"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.message);
        Settings settings;
        try {
            Apply(settings, one.words);
            // Reached only when Apply returned without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), one.message);
        }
    }
}

TEST(ToolCommandLine, UsageListsEveryOptionAndNamedFaultWithinTheWidth)
{
    Settings settings;
    const std::string usage = Usage(CommandLine(settings));
    EXPECT_EQ(usage.rfind("usage: tool [OPTION VALUE]...\nDoes things.\nTwo paragraphs of them.\nOptions:\n", 0), 0u)
        << usage;
    std::size_t at = 0;
    for (const char* entry : {"  --name TEXT\n      its name\n", "  --count N\n      how many\n", "  --tag TEXT\n",
                              "  --mood NAME\n", "Faults (--fault NAME):\n", "  calm\n      answers as it should\n",
                              "  grumpy\n      answers every question"}) {
        const std::size_t found = usage.find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry << " in order in\n" << usage;
        // at moves to where the entry starts, so the next entry must be found at or after it; this
        // checks order without requiring the entries to be adjacent.
        at = found;
    }
    std::istringstream lines(usage);
    // Every line, wrapped descriptions included, must fit in 78 characters.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 78u) << line;
    EXPECT_NE(usage.find("of one line of help text\n"), std::string::npos) << "nothing of a long help lost";
}
