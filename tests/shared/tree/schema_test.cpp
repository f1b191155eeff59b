// The shipped schema builds a sound tree, and every node path literal in the
// program sources resolves in it.
#include "TestFiles.h"
#include "TreeFixture.h"
#include "xmlError.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Records where a literal was found, for the failure message. file is relative to the source root
// and line counts from 1.
struct PathLiteral {
    std::string file;
    int line;
    std::string path;
};

bool IsNameChar(char c)
{
    // isalnum needs an unsigned char value; a plain char above 127 would be negative.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A literal such as "(KV4410(Data(CO2D)" or "(Outputs(Logging(": names each
// opened by "(", then only ")" or a single "(" at the end.
bool LooksLikePath(const std::string& text, std::string& firstName)
{
    // "(KV4410(EmbeddedSW)(Version)" fails because a '(' follows the ')' run, and "(Outputs ?)"
    // fails at the space.
    size_t i = 0;
    int names = 0;
    while (i < text.size() && text[i] == '(') {
        size_t start = ++i;
        while (i < text.size() && IsNameChar(text[i]))
            ++i;
        // An empty name is allowed only as a final "(", as in "(Outputs(Logging(".
        if (i == start)
            return names > 0 && i == text.size();
        if (names++ == 0)
            firstName = text.substr(start, i - start);
    }
    while (i < text.size() && text[i] == ')')
        ++i;
    return names > 0 && i == text.size();
}

// Double-quoted literals of a source text that look like node paths.
std::vector<PathLiteral> FindPathLiterals(const std::string& file, const std::string& source,
                                          const std::set<std::string>& firstNames)
{
    std::vector<PathLiteral> found;
    int line = 1;
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\n')
            ++line;
        if (source[i] != '"' || i + 1 >= source.size() || source[i + 1] != '(')
            continue;
        // A literal must end on its own line; a newline before the closing quote drops it.
        size_t end = source.find_first_of("\"\n", i + 1);
        if (end == std::string::npos || source[end] != '"')
            continue;
        std::string text = source.substr(i + 1, end - i - 1);
        std::string first;
        // Keeping only literals whose first name is the root or a first-level node filters out
        // other text that starts with '('.
        if (LooksLikePath(text, first) && firstNames.count(first))
            found.push_back({file, line, text});
        // Jumping to the closing quote skips no newline, since the search stops at the first quote
        // or newline.
        i = end;
    }
    return found;
}

class ShippedSchema : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ifstream in(fs::path(KV_RESOURCES_DIR) / "4410tree.dtd");
        ASSERT_TRUE(in) << "schema file missing";
        tree = xtreefuncs::BuildTree(in);
        ASSERT_NE(tree->GetRoot(), nullptr);
        // These are the names a path literal may start with.
        for (xnode* child : tree->GetRoot()->GetChildren())
            firstNames.insert(child->GetName());
        firstNames.insert(tree->GetRoot()->GetName());
    }

    std::unique_ptr<xtree> tree;
    std::set<std::string> firstNames;
};

// Siblings with one name, or a child named as its parent, cannot be reached.
void ExpectReachable(const xnode* node, const std::string& path)
{
    std::set<std::string> seen;
    for (const xnode* child : node->GetChildren()) {
        std::string name = child->GetName();
        EXPECT_TRUE(seen.insert(name).second) << "duplicate " << path << "/" << name;
        // A child named like its parent is flagged because a query for that name stays on the
        // parent.
        EXPECT_NE(name, node->GetName()) << "unreachable " << path << "/" << name;
        ExpectReachable(child, path + "/" + name);
    }
}

} // namespace

TEST_F(ShippedSchema, HasTheRootAndTheFirstLevel)
{
    EXPECT_EQ(tree->GetRoot()->GetName(), "KV4410");
    for (const char* name :
         {"Ack", "AltServer", "Calibrate", "CH4", "CH4Data", "Clock", "Coef", "Data", "DeviceUpdate",
          "EmbeddedSW", "Error", "FlowBox", "FluxDevices", "Fluxes", "Info", "Inputs", "KV4420DS",
          "MeteoDevices", "MeteoSensors", "Network", "OrigCfg", "Outputs", "Reg", "Server",
          "SonicData", "TestData", "Tube", "TubeUpdate", "WaveData"}) {
        EXPECT_NE(tree->GetRoot()->FindChild(name), nullptr) << name;
    }
}

TEST_F(ShippedSchema, EveryNodeIsReachable)
{
    ExpectReachable(tree->GetRoot(), "KV4410");
}

TEST_F(ShippedSchema, WrittenTreeReadsBackTheSame)
{
    std::ostringstream written;
    tree->GetRoot()->Write(written);
    auto again = TreeFromSchema(written.str());
    std::ostringstream rewritten;
    again->GetRoot()->Write(rewritten);
    EXPECT_EQ(rewritten.str(), written.str());
}

TEST_F(ShippedSchema, PathLiteralsAreFoundInSourceText)
{
    const std::string source = "Query(\"(KV4410(Data(CO2D)\");\n"
                               "x = \"(Outputs(Logging(\" + y;\n"
                               "send(\"(Outputs ?)\"); s = \"(Dac\";\n"
                               "q(\"(Coef(Current(SerialNo)\"); r = \"(KV4410(EmbeddedSW)(Version)\";\n";
    auto found = FindPathLiterals("sample.cpp", source, firstNames);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, "(KV4410(Data(CO2D)");
    EXPECT_EQ(found[1].path, "(Outputs(Logging(");
    EXPECT_EQ(found[2].path, "(Coef(Current(SerialNo)");
    EXPECT_EQ(found[2].line, 4);
}

TEST_F(ShippedSchema, EveryPathLiteralOfTheSourcesResolves)
{
    const fs::path root(KV_SOURCE_DIR);
    size_t checked = 0;
    // A missing folder fails the test but the scan goes on. Every literal in .cpp and .h files is
    // queried against the shipped tree, and each failure is reported with its file and line.
    for (const char* folder : {"shared", "analyzerctl", "siphon", "lens44x0", "tools"}) {
        if (!fs::is_directory(root / folder)) {
            ADD_FAILURE() << "no source folder " << (root / folder);
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            const std::string file = fs::relative(entry.path(), root).string();
            for (const PathLiteral& literal : FindPathLiterals(file, ReadAll(entry.path()), firstNames)) {
                ++checked;
                try {
                    tree->Query(literal.path.c_str());
                } catch (const xmlError& e) {
                    ADD_FAILURE() << literal.file << ":" << literal.line << ": " << literal.path << ": "
                                  << e.GetMessage();
                }
            }
        }
    }
    // Stores the count in the test report; requiring more than zero keeps an empty scan from
    // passing.
    RecordProperty("checked", static_cast<int>(checked));
    EXPECT_GT(checked, 0u) << "no path literal found below " << root;
}
