#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// What to export: an entry (instrument + ":" + tag), the file name, the file
// type, the split length and the time columns of text files.
class ExportWhatDialog : public QDialog {
    Q_OBJECT
public:
    // File-type codes.
    enum FileType : std::int32_t { Text = 0, Tob1 = 1, Diagnostics = 2 };

    // The save-file dialog: parent, title and start name in, chosen name out
    // (empty when cancelled).
    using SaveDialog = std::function<QString(QWidget*, const QString&, const QString&)>;

    ExportWhatDialog(QWidget* parent, std::uint32_t mask);

    void SetFragments(const std::set<std::string>& entries);
    void GetChoices(std::string& entry, std::string& fileName, std::int32_t& fileType, std::int32_t& split,
                    std::uint32_t& mask) const;
    void SetSaveDialog(SaveDialog dialog) { saveDialog = std::move(dialog); }

private slots:
    void OnBrowseClicked();
    void OnStateChanged();
    void OnFileTypeChanged();
    void OnFilenameEdited();
    void OnListSelectionChanged();

private:
    std::int32_t GetFileType() const;
    std::uint32_t GetTimeColumns() const;
    void SetFilename(const QString& name);

    QListWidget* list;
    QLineEdit* filename;
    QComboBox* fileType;
    QComboBox* split;
    int previousFileType = 0;
    QPushButton* exportButton;
    bool nameTyped = false;
    QGroupBox* timeColumns;
    std::array<QCheckBox*, 6> timeColumnBoxes;
    SaveDialog saveDialog;
};
