/*
 * Chooser dialog that lists the displayable catalogue items and binds the chosen one to a value
 * panel. ShowFor records the target panel and position and greys the panel; showing places the
 * dialog and preselects the panel's current item; OK or a double click binds the selection, and
 * every close turns the panel back to black and forgets it.
 */
#include "TfrmDataItemView.h"
#include "ui_TfrmDataItemView.h"

#include "DataItems.h"
#include "SingleItemView.h"
#include "xnode.h"

#include <QCoreApplication>
#include <QListWidget>

namespace {
// Catalogue flags of the items a value panel can show.
constexpr int DisplayFlags = ItemInstrument | ItemPcSide | ItemSonic;

// Binds the panel to the item; an integral or peak starts again from zero.
void AssignItem(SingleItemView* view, Item* item)
{
    if (!view || !item)
        return;
    view->Bind(item);
    xnode* node = item->GetNode();
    if (node && (node->GetName() == "Integral" || node->GetName() == "Peak"))
        node->SetValue("0", true);
}
} // namespace

TfrmDataItemView::TfrmDataItemView(QWidget* owner, DataItems* items)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmDataItemView>()), items(items)
{
    ui->setupUi(this);
    for (int i = 0; i < items->Count(); ++i) {
        Item* item = items->GetItem(i);
        // Items with none of the instrument, PC-side or sonic flags stay out of the list.
        if (!(item->GetFlags() & DisplayFlags))
            continue;
        auto* entry = new QListWidgetItem(QString::fromWCharArray(item->GetWideLabel()), ui->lbChoices);
        // The catalogue index goes with each entry because the filtering makes list rows and
        // catalogue indices differ.
        entry->setData(Qt::UserRole, i);
    }
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmDataItemView::btnOKClick);
    connect(ui->lbChoices, &QListWidget::itemDoubleClicked, this, &TfrmDataItemView::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::close);
}

TfrmDataItemView::~TfrmDataItemView() = default;

Item* TfrmDataItemView::ItemOf(const QListWidgetItem* entry) const
{
    return entry ? items->GetItem(entry->data(Qt::UserRole).toInt()) : nullptr;
}

void TfrmDataItemView::ShowFor(SingleItemView* view, int x, int y)
{
    // A second request while the dialog is visible is ignored, so the first panel stays the
    // target.
    if (isVisible())
        return;
    targetView = view;
    if (view)
        view->SetColor(Qt::gray);
    positionX = x;
    positionY = y;
    show();
}

void TfrmDataItemView::SelectByLabel(SingleItemView* view, const std::string& label)
{
    const QString wanted = QString::fromStdString(label);
    // A label that matches no row falls back to the second row, not the first; with fewer than two
    // rows that is null and nothing is bound.
    QListWidgetItem* chosen = ui->lbChoices->item(1);
    for (int row = 0; row < ui->lbChoices->count(); ++row) {
        if (ui->lbChoices->item(row)->text() == wanted) {
            chosen = ui->lbChoices->item(row);
            break;
        }
    }
    AssignItem(view, ItemOf(chosen));
}

void TfrmDataItemView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmDataItemView::FormShow()
{
    // A position counts only when both x and y are non-zero; a panel at x 0 falls back to placing
    // the dialog 5 px right of its owner and 5 px up.
    if (positionX != 0 && positionY != 0) {
        move(positionX, positionY);
        const QString name = targetView ? QString::fromStdString(targetView->GetName()) : QString();
        for (int row = 0; row < ui->lbChoices->count(); ++row) {
            // Every matching row is made current in turn, so with duplicate labels the last one
            // stays current.
            if (ui->lbChoices->item(row)->text() == name)
                ui->lbChoices->setCurrentRow(row);
        }
    } else {
        if (QWidget* owner = parentWidget())
            move(owner->x() + owner->width() + 5, owner->y() - 5);
        // Without a given position the current selection is kept; row 0 is chosen only when
        // nothing is selected.
        if (ui->lbChoices->selectedItems().isEmpty())
            ui->lbChoices->setCurrentRow(0);
    }
}

void TfrmDataItemView::btnOKClick()
{
    ChooseSelected();
    close();
}

void TfrmDataItemView::ChooseSelected()
{
    // OK with no target panel closes without binding anything.
    if (targetView)
        AssignItem(targetView, ItemOf(ui->lbChoices->currentItem()));
}

void TfrmDataItemView::closeEvent(QCloseEvent* event)
{
    // FormClose runs on every way of closing, whether OK, Cancel or the title bar, so the panel
    // never stays grey.
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmDataItemView::FormClose()
{
    if (targetView)
        targetView->SetColor(Qt::black);
    targetView = nullptr;
}
