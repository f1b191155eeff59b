// The configure step's layer check on a small tree of its own: a part with a
// core/, a ui/ and a plot/ folder holding a model/ folder, and tests/ and
// bench/ folders read after the check is asked for. Each case plants one way
// for widgets to reach a library outside the widget folders; the configure
// step must stop and name that library and what it reaches.
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Result of one configure run; exitCode stays -1 when popen fails or when the process does not end
// by exiting, for example if a signal stops it.
struct Configured {
    int exitCode = -1;
    std::string output;  // standard output and error, each run of spaces and line ends as one space
};

// A tree whose list files hold no widget link outside the widget folders.
void WriteCleanTree(const TempFolder& tree)
{
    // kv_check_layers(part) comes before tests/ and bench/ are added, so the links those folders
    // plant onto part_util are declared after the check is called; the cases planted there still
    // expect the configure step to fail.
    tree.Write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\n"
                                 "project(planted LANGUAGES CXX)\n"
                                 "list(APPEND CMAKE_MODULE_PATH " KV_SOURCE_DIR "/cmake)\n"
                                 "include(ProjectLayers)\n"
                                 "find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)\n"
                                 "add_subdirectory(part)\n"
                                 "kv_check_layers(part)\n"
                                 "add_subdirectory(tests)\n"
                                 "add_subdirectory(bench)\n");
    tree.Write("part/CMakeLists.txt", "add_subdirectory(core)\nadd_subdirectory(ui)\nadd_subdirectory(plot)\n");
    // part_core reaches part_util through $<LINK_ONLY:>, a Qt5::Core that holds only in Debug, and
    // a bare -lQt5Core; since the clean tree must configure, none of these forms may be taken for
    // a widget link.
    tree.Write("part/core/CMakeLists.txt", "add_library(part_util STATIC util.cpp)\n"
                                           "target_link_libraries(part_util PUBLIC Qt5::Core)\n"
                                           "add_library(part_core STATIC core.cpp)\n"
                                           "target_link_libraries(part_core PRIVATE $<LINK_ONLY:part_util>"
                                           " $<$<CONFIG:Debug>:Qt5::Core> -lQt5Core)\n");
    // The widgets reach part_ui through the objects of part_ui_objects, which is allowed here
    // because both sit in the ui folder.
    tree.Write("part/ui/CMakeLists.txt", "add_library(part_ui_objects OBJECT view.cpp)\n"
                                         "target_link_libraries(part_ui_objects PRIVATE Qt5::Widgets part_core)\n"
                                         "add_library(part_ui STATIC $<TARGET_OBJECTS:part_ui_objects>)\n"
                                         "target_link_libraries(part_ui PUBLIC Qt5::Widgets)\n");
    // part_plot links Qt5::Widgets and still configures in the clean tree, so plot/ counts as a
    // widget folder; its model/ subfolder does not, as the last failure case shows.
    tree.Write("part/plot/CMakeLists.txt", "add_library(part_plot STATIC plot.cpp)\n"
                                           "target_link_libraries(part_plot PUBLIC Qt5::Widgets part_plot_model)\n"
                                           "add_subdirectory(model)\n");
    tree.Write("part/plot/model/CMakeLists.txt", "add_library(part_plot_model STATIC model.cpp)\n");
    // part_test links part_ui from outside part/, and the clean run shows this is not flagged.
    tree.Write("tests/CMakeLists.txt", "add_executable(part_test test.cpp)\n"
                                       "target_link_libraries(part_test PRIVATE part_ui part_core)\n");
    // Empty, so Plant has a file to append to.
    tree.Write("bench/CMakeLists.txt", "");
    // The sources are empty because the tests only configure and never build.
    for (const char* source : {"core/util.cpp", "core/core.cpp", "ui/view.cpp", "plot/plot.cpp", "plot/model/model.cpp"})
        tree.Write(std::string("part/") + source, "");
    tree.Write("tests/test.cpp", "");
}

// Appends line to the list file of the tree.
void Plant(const TempFolder& tree, const std::string& listFile, const std::string& line)
{
    // Rewrites the whole file with the line appended at the end, so each later Plant adds after
    // the earlier ones.
    tree.Write(listFile, ReadAll(tree.File(listFile)) + line + "\n");
}

Configured Configure(const TempFolder& tree)
{
    // 2>&1 routes CMake's error messages, which go to standard error, into the same pipe so the
    // check's message can be searched.
    const std::string command = std::string("'" KV_CMAKE_COMMAND "' -G '" KV_CMAKE_GENERATOR "' -DQt5_DIR='" KV_QT5_DIR
                                            "' -S '") + tree.path + "' -B '" + tree.File("build") + "' 2>&1";
    Configured configured;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return configured;
    char buffer[4096];
    // Holds whether the previous byte was blank, and persists across reads, so a run of blanks
    // split between two buffers still becomes one space; "x\n  y \n" gives "x y", and a leading
    // run becomes one leading space while a trailing run is dropped.
    bool space = false;
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        for (std::size_t i = 0; i < read; ++i) {
            // Only spaces and newlines count as blanks; tabs and carriage returns are kept as they
            // are.
            const bool blank = buffer[i] == ' ' || buffer[i] == '\n';
            if (!blank && space)
                configured.output += ' ';
            if (!blank)
                configured.output += buffer[i];
            space = blank;
        }
    }
    const int status = ::pclose(pipe);
    if (WIFEXITED(status))
        configured.exitCode = WEXITSTATUS(status);
    return configured;
}

} // namespace

// The baseline: if the clean tree failed, the failing cases below would prove nothing about what
// the check catches.
TEST(LayerCheckTest, ATreeWithWidgetsOnlyInWidgetFoldersConfigures)
{
    TempFolder tree;
    WriteCleanTree(tree);
    const Configured configured = Configure(tree);
    EXPECT_EQ(configured.exitCode, 0) << configured.output;
}

// Each case gets a fresh tree, so the planted lines never combine.
TEST(LayerCheckTest, EachWayForWidgetsToReachACoreStopsTheConfigureStep)
{
    struct Case {
        const char* name;
        const char* listFile;
        const char* line;
        const char* library;  // the library the check names, its folder, and the chain to widgets
        const char* folder;
        const char* reached;
    };
    const Case cases[] = {
        {"objects of a ui folder", "part/core/CMakeLists.txt",
         "target_sources(part_core PRIVATE $<TARGET_OBJECTS:part_ui_objects>)", "part_core", "part/core",
         "objects of part_ui_objects"},
        {"a link from tests/", "tests/CMakeLists.txt", "target_link_libraries(part_util INTERFACE Qt5::Widgets)",
         "part_util", "part/core", "Qt5::Widgets"},
        {"a link from bench/ through another library", "bench/CMakeLists.txt",
         "add_library(bench_helper INTERFACE)\n"
         "target_link_libraries(bench_helper INTERFACE Qt5::Widgets)\n"
         "target_link_libraries(part_util PRIVATE bench_helper)",
         "part_util", "part/core", "bench_helper -> Qt5::Widgets"},
        {"a library of a ui folder", "part/core/CMakeLists.txt", "target_link_libraries(part_core PRIVATE part_ui)",
         "part_core", "part/core", "part_ui"},
        {"a -l flag", "part/core/CMakeLists.txt", "target_link_libraries(part_core PRIVATE -lQt5Widgets)",
         "part_core", "part/core", "-lQt5Widgets"},
        {"a link option", "part/core/CMakeLists.txt", "target_link_options(part_util PUBLIC -lqwt-qt5)",
         "part_util", "part/core", "-lqwt-qt5"},
        {"the library's file", "part/core/CMakeLists.txt",
         "target_link_libraries(part_core PRIVATE /opt/qt/lib/libQt5Widgets.so.5)", "part_core", "part/core",
         "/opt/qt/lib/libQt5Widgets.so.5"},
        {"a generator expression", "part/core/CMakeLists.txt",
         "target_link_libraries(part_core PRIVATE \"Qt5::$<1:Widgets>\")", "part_core", "part/core", "Qt5::Widgets"},
        {"a condition", "part/core/CMakeLists.txt",
         "target_link_libraries(part_core PRIVATE \"$<$<CONFIG:Release>:Qt5::PrintSupport>\")", "part_core",
         "part/core", "Qt5::PrintSupport"},
        {"a folder below a widget folder", "part/plot/model/CMakeLists.txt",
         "target_link_libraries(part_plot_model PRIVATE Qt5::Widgets)", "part_plot_model", "part/plot/model",
         "Qt5::Widgets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tree;
        WriteCleanTree(tree);
        Plant(tree, c.listFile, c.line);
        const Configured configured = Configure(tree);
        EXPECT_NE(configured.exitCode, 0);
        // The expected message uses the folder's absolute path as tree.File gives it, and ends
        // with the text that leads into the reached chain.
        const std::string named = std::string(c.library) + " in " + tree.File(c.folder) + " has no widgets but links ";
        const std::size_t at = configured.output.find(named);
        EXPECT_NE(at, std::string::npos) << configured.output;
        if (at != std::string::npos) {
            const std::size_t from = at + named.size();
            // The chain runs from the end of the prefix up to CMake's " Call Stack" line; for
            // "part_core in /t/part/core has no widgets but links part_ui Call Stack" it is
            // "part_ui", and if " Call Stack" is absent, substr takes the rest of the output.
            const std::size_t end = configured.output.find(" Call Stack", from);
            EXPECT_EQ(configured.output.substr(from, end - from), c.reached) << configured.output;
        }
    }
}
