#pragma once

#include <QProgressDialog>

#include <string>

class QDataSet;

// The window-modal progress of one export, shown at once with the busy
// cursor: maps record times onto 0..100 over the time range of every loaded
// section of the instrument.
class ExportProgressDialog : public QProgressDialog {
public:
    ExportProgressDialog(QWidget* parent, QDataSet& data, const std::string& instrument);
    ~ExportProgressDialog() override;

    void SetFilename(const std::string& fileName);
    void Update(double t);

private:
    double offset = 0.0;
    double scale = 1.0;
};
