#pragma once

#include <QDialog>

#include <memory>
#include <string>

class DataItems;
class Item;
class QListWidgetItem;
class SingleItemView;

namespace Ui {
class TfrmDataItemView;
}

// The data-item picker: lists the catalogue's displayable items and binds a
// value panel to the one chosen.
class TfrmDataItemView : public QDialog {
    Q_OBJECT
public:
    TfrmDataItemView(QWidget* owner, DataItems* items);
    ~TfrmDataItemView() override;

    // Opens the picker for a panel at a screen position (0, 0: beside the
    // owner); nothing happens while it is open already.
    void ShowFor(SingleItemView* view, int x, int y);
    // Binds the panel to the entry whose text is label, or to the second
    // entry when none is.
    void SelectByLabel(SingleItemView* view, const std::string& label);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void btnOKClick();
    void ChooseSelected();
    Item* ItemOf(const QListWidgetItem* entry) const;

    std::unique_ptr<Ui::TfrmDataItemView> ui;
    DataItems* items;
    SingleItemView* targetView = nullptr;
    int positionX = 0;
    int positionY = 0;
};
