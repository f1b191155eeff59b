#include "ExportCommand.h"

#include "DiagnosticsExport.h"
#include "ExportProgressDialog.h"
#include "ExportRun.h"
#include "MessageService.h"
#include "QDataSet.h"

#include <QEventLoop>

#include <iostream>
#include <thread>

namespace {

// Runs work on a thread of its own while the windows go on: a file's last
// sync may take long on a slow disk.
void RunAside(const std::function<void()>& work)
{
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// Runs body(source, progress) over a snapshot of the entry's sections,
// taken before the progress dialog first lets events through.
template <class Body>
void WithProgress(QWidget* parent, QDataSet& data, const std::string& instrument, const std::string& tag, Body body)
{
    std::string error;
    {
        ExportSource source;
        data.Read([&](const DataSet& set) { source = ExportSource::Take(set, instrument, tag); });
        ExportProgressDialog dialog(parent, data, instrument);
        ExportProgress progress([&](const std::string& fileName) { dialog.SetFilename(fileName); },
                                [&](double t) {
                                    dialog.Update(t);
                                    return !dialog.wasCanceled();
                                },
                                RunAside);
        body(source, progress);
        error = progress.Error();
    }
    if (!error.empty())
        MessageService::Show(error, "Error", MsgButtons::Ok, MsgIcon::Error);
}

}  // namespace

namespace ExportCommand {

void Tob1(QWidget* parent, QDataSet& data, const std::string& instrument, const std::string& tag,
          const std::string& fileName, std::int32_t split)
{
    WithProgress(parent, data, instrument, tag, [&](const ExportSource& source, ExportProgress& progress) {
        ExportRun(source, progress).Tob1(fileName, split);
    });
}

void Text(QWidget* parent, QDataSet& data, const std::string& instrument, const std::string& tag,
          const std::string& fileName, std::int32_t split, std::uint32_t mask)
{
    WithProgress(parent, data, instrument, tag, [&](const ExportSource& source, ExportProgress& progress) {
        ExportRun(source, progress).Text(fileName, split, mask);
    });
}

void Diagnostics(QWidget* parent, QDataSet& data, const std::string& instrument, const std::string& tag,
                 const std::string& fileName)
{
    WithProgress(parent, data, instrument, tag, [&](const ExportSource& source, ExportProgress& progress) {
        DiagnosticsExport run(source, progress);
        run.Run(fileName);
        // The standard error stream is the main window's Messages tab.
        if (!run.Notice().empty())
            std::cerr << run.Notice() << std::endl;
    });
}

}  // namespace ExportCommand
