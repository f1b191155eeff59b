// The layer check on a small tree of its own, configured and built: a part
// with a core/, a ui/ and a tool/ folder, and widgets planted outside ui/ in
// ways the link declarations do not show. The check must name each planted
// object, with a widget symbol it uses, and nothing else.
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Ran {
    int exitCode = -1;
    std::string output;  // standard output and error
};

// Runs a shell command to its end.
Ran RunShell(const std::string& command)
{
    Ran ran;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return ran;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        ran.output.append(buffer, read);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status))
        ran.exitCode = WEXITSTATUS(status);
    return ran;
}

// A core of Qt Core, a ui library of widgets and a tool on the core, with
// three plants: the ui folder's source compiled into the core with the
// widget headers, a program of the tool folder that uses widgets through an
// imported library given by its file, and an object library of the core
// folder that uses widgets.
void WritePlantedTree(const TempFolder& tree)
{
    tree.Write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\n"
                                 "project(planted LANGUAGES CXX)\n"
                                 "set(CMAKE_POSITION_INDEPENDENT_CODE ON)\n"
                                 "list(APPEND CMAKE_MODULE_PATH " KV_SOURCE_DIR "/cmake)\n"
                                 "include(ProjectLayers)\n"
                                 "find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)\n"
                                 "add_subdirectory(part)\n"
                                 "kv_list_core_files(part)\n");
    tree.Write("part/CMakeLists.txt", "add_subdirectory(core)\nadd_subdirectory(ui)\nadd_subdirectory(tool)\n");
    tree.Write("part/core/CMakeLists.txt",
               "add_library(part_core STATIC core.cpp)\n"
               "target_link_libraries(part_core PUBLIC Qt5::Core)\n"
               "target_sources(part_core PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../ui/view.cpp)\n"
               "target_include_directories(part_core PRIVATE ${Qt5Widgets_INCLUDE_DIRS})\n"
               "add_library(part_extra OBJECT extra.cpp)\n"
               "target_include_directories(part_extra PRIVATE ${Qt5Widgets_INCLUDE_DIRS})\n");
    tree.Write("part/ui/CMakeLists.txt", "add_library(part_ui STATIC view.cpp)\n"
                                         "target_link_libraries(part_ui PUBLIC Qt5::Widgets part_core)\n");
    tree.Write("part/tool/CMakeLists.txt",
               "get_target_property(widgets Qt5::Widgets LOCATION)\n"
               "add_library(widgets_file UNKNOWN IMPORTED)\n"
               "set_target_properties(widgets_file PROPERTIES IMPORTED_LOCATION ${widgets}\n"
               "  INTERFACE_INCLUDE_DIRECTORIES \"${Qt5Widgets_INCLUDE_DIRS}\")\n"
               "add_executable(part_tool main.cpp)\n"
               "target_link_libraries(part_tool PRIVATE part_core widgets_file)\n"
               "add_executable(part_plain plain.cpp)\n"
               "target_link_libraries(part_plain PRIVATE part_core)\n");
    tree.Write("part/core/core.cpp", "#include <QString>\nQString CoreText() { return QString::number(7); }\n");
    tree.Write("part/core/extra.cpp", "#include <QApplication>\nvoid Alert() { QApplication::beep(); }\n");
    tree.Write("part/ui/view.cpp", "#include <QApplication>\nvoid Beep() { QApplication::beep(); }\n");
    tree.Write("part/tool/main.cpp", "#include <QApplication>\nint main() { QApplication::beep(); }\n");
    tree.Write("part/tool/plain.cpp", "#include <QString>\nQString CoreText();\n"
                                      "int main() { return CoreText().isEmpty(); }\n");
}

// Configures the tree into its build folder.
Ran Configure(const TempFolder& tree)
{
    return RunShell("'" KV_CMAKE_COMMAND "' -G '" KV_CMAKE_GENERATOR "' -DQt5_DIR='" KV_QT5_DIR "' -S '" + tree.path +
                    "' -B '" + tree.File("build") + "'");
}

// The layer check on the lists of the tree's build.
Ran CheckLayers(const TempFolder& tree)
{
    return RunShell("bash '" KV_SOURCE_DIR "/cmake/check-widget-symbols.sh' '" + tree.File("build/layers") + "'");
}

} // namespace

TEST(LayerSymbolsTest, NamesEachObjectOutsideTheWidgetFoldersThatUsesWidgets)
{
    TempFolder tree;
    WritePlantedTree(tree);
    const Ran configured = Configure(tree);
    ASSERT_EQ(configured.exitCode, 0) << configured.output;
    const Ran built = RunShell("'" KV_CMAKE_COMMAND "' --build '" + tree.File("build") + "'");
    ASSERT_EQ(built.exitCode, 0) << built.output;

    const Ran checked = CheckLayers(tree);
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_EQ(checked.output, "part_core: view.cpp.o uses QApplication::beep() of a widget library\n"
                              "part_extra: extra.cpp.o uses QApplication::beep() of a widget library\n"
                              "part_tool: part_tool uses QApplication::beep() of a widget library\n");
}

// A check of nothing would pass.
TEST(LayerSymbolsTest, NamesAFileThatWasNotBuilt)
{
    TempFolder tree;
    WritePlantedTree(tree);
    const Ran configured = Configure(tree);
    ASSERT_EQ(configured.exitCode, 0) << configured.output;

    const Ran checked = CheckLayers(tree);
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.output.find("part_plain: " + tree.File("build/part/tool/part_plain") + " was not built\n"),
              std::string::npos)
        << checked.output;
}
