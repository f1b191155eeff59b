#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

class AboutWidget;
class ExportWhatDialog;
class FileItemModel;
class FileItemView;
class FileWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class messagebuf;

// The main window's content: the list of opened files, the about page or the
// file tabs, and the buttons. While it lives, the standard error stream's
// lines go to the "Messages" tab.
class MyFrame : public QWidget {
    Q_OBJECT
public:
    MyFrame(QWidget* parent, const QString& programPath);
    ~MyFrame() override;

    void AddFiles(const QStringList& files);

    std::uint32_t TimeColumns() const { return timeColumns; }
    void SetTimeColumns(std::uint32_t mask) { timeColumns = mask; }

signals:
    // The export entries (instrument + ":" + tag) offered to the export dialog.
    void ExportRequested(const QStringList& entries);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    // Asks what to export and runs the chosen export.
    void OnExportRequested(const QStringList& entries);

private:
    void OnOpenFile();
    void OnCloseFile();
    void OnExportFile();
    void OnHelp();
    void OnFileLoaded(const QString& filename);
    void OnFileRemoved(const QString& filename);

    // The exports of one instrument and tag; split is in seconds, 0 for one file.
    void ExportTob1(const std::string& instrument, const std::string& tag, const std::string& fileName,
                    std::int32_t split);
    void ExportText(const std::string& instrument, const std::string& tag, const std::string& fileName,
                    std::int32_t split);
    void ExportDiagnostics(const std::string& instrument, const std::string& tag, const std::string& fileName,
                           std::int32_t split);
    void UpdateExportButton();

    std::string helpPath;
    FileItemView* view;
    FileItemModel* model;
    QStackedWidget* stack;
    FileWidget* fileWidget;
    AboutWidget* aboutWidget;
    std::unique_ptr<messagebuf> errorBuffer;
    std::streambuf* previousErrorBuffer = nullptr;
    QToolButton* btnAdd;
    QToolButton* btnRemove;
    QPushButton* btnExport;
    QPushButton* btnHelp;
    QPushButton* btnClose;
    std::uint32_t timeColumns = 12;
    ExportWhatDialog* exportDialog = nullptr;
};
