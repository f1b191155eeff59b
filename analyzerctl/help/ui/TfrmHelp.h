#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TfrmHelp;
}

// "Repository Help": a read-only viewer of one help file. The help files are
// the program's own, written as HTML under the names their callers use.
class TfrmHelp : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHelp(QWidget* owner);
    ~TfrmHelp() override;

    // Shows the file; a relative path is taken in the program folder's
    // "help/". A file that cannot be read is reported and the window stays
    // hidden.
    void ShowFile(const std::string& path);

private:
    std::unique_ptr<Ui::TfrmHelp> ui;
};
