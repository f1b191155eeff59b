// lens44x0: the data-file viewer.
#include <QCoreApplication>

#include "Application.h"
#include "MyMainWindow.h"
#include "SettingsFolder.h"
#include "Timezone.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    Timezone::defaultFolder = Timezone::FolderBeside(GetResourceDir("zoneinfo"));
    const char* title = "KV-4410/4420A/4470/46xx File Viewer";
    Application::SetTitle(title);
    MyMainWindow window(title, QCoreApplication::applicationFilePath(), argc, argv);
    window.show();
    return app.exec();
}
