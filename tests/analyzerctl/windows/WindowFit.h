#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Measures windows as a person sees them on a 1366 x 768 screen: the window
// whole on the screen, and every visible caption and text whole. The
// measures are the font metrics of each control against the room its style
// gives the text.
namespace WindowFit {

const QSize Screen{1366, 768};
// What a window manager adds around a window: a title bar and borders.
const QSize Decoration{10, 40};

inline std::string Name(const QWidget* widget)
{
    const QString name = widget->objectName();
    return name.isEmpty() ? std::string("<") + widget->metaObject()->className() + ">" : name.toStdString();
}

// A caption as shown: "&&" is an ampersand, a single "&" marks a mnemonic.
inline QString Shown(QString text)
{
    text.replace("&&", QChar(1));
    text.remove('&');
    text.replace(QChar(1), '&');
    return text;
}

// A line's box has a pixel above its capitals and below its descenders that
// carries no ink: losing those cuts nothing a reader sees.
constexpr int InkFreeEdges = 2;

inline bool Cut(QSize need, QSize room)
{
    return need.width() > room.width() || need.height() > room.height() + InkFreeEdges;
}

inline QSize TextSize(const QFontMetrics& metrics, const QString& text)
{
    const QStringList lines = text.split('\n');
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height() + (int(lines.size()) - 1) * metrics.lineSpacing()};
}

// Whether the widget lies in the items of a list, grid or text view, where
// leaving the visible part is what scrolling is for. The contents of a
// scroll area are measured like any other controls.
inline bool InScrolledView(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* owner = widget->parentWidget(); owner && owner != window; owner = owner->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(owner) && !qobject_cast<const QScrollArea*>(owner))
            return true;
    }
    return false;
}

// The scroll area whose contents the widget is, or null.
inline const QScrollArea* ScrolledBy(const QWidget* widget)
{
    const QWidget* viewport = widget->parentWidget();
    auto* area = viewport ? qobject_cast<const QScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == widget ? area : nullptr;
}

class Report {
public:
    void Fault(const QWidget* widget, const QString& text, const std::string& what)
    {
        std::ostringstream line;
        line << Name(widget);
        if (!text.isEmpty())
            line << " \"" << text.toStdString() << "\"";
        line << ": " << what;
        faults.push_back(line.str());
    }
    void TooSmall(const QWidget* widget, const QString& text, QSize need, QSize room)
    {
        std::ostringstream what;
        what << "needs " << need.width() << " x " << need.height() << ", has " << room.width() << " x "
             << room.height();
        Fault(widget, text, what.str());
    }
    const std::vector<std::string>& Faults() const { return faults; }

private:
    std::vector<std::string> faults;
};

inline void CheckLabel(const QLabel* label, Report& report)
{
    QString text = label->text();
    if (text.isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
        return;
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    if (label->wordWrap()) {
        const QSize need(label->width(), label->heightForWidth(label->width()));
        if (Cut(need, label->size()))
            report.TooSmall(label, text, need, label->size());
        return;
    }
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QSize need = TextSize(label->fontMetrics(), text);
    if (Cut(need, room.size()))
        report.TooSmall(label, text, need, room.size());
}

inline void CheckButton(const QAbstractButton* button, Report& report)
{
    const QString text = Shown(button->text());
    if (text.isEmpty())
        return;
    if (auto* tool = qobject_cast<const QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return;
        if (Cut(tool->sizeHint(), tool->size()))
            report.TooSmall(tool, text, tool->sizeHint(), tool->size());
        return;
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (!qobject_cast<const QPushButton*>(button))
        return;
    const QRect room = button->style()->subElementRect(contents, &option, button);
    QSize need = TextSize(button->fontMetrics(), text);
    if (!button->icon().isNull() && contents == QStyle::SE_PushButtonContents)
        need.rwidth() += button->iconSize().width() + 4;
    if (Cut(need, room.size()))
        report.TooSmall(button, text, need, room.size());
}

inline void CheckGroupBox(const QGroupBox* box, Report& report)
{
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    if (!box->rect().contains(title))
        report.Fault(box, Shown(box->title()), "title runs past the group's edge");
}

inline void CheckTabBar(const QTabBar* bar, Report& report)
{
    const bool vertical = bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast
                          || bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
    const QSize need = bar->sizeHint();
    if (vertical ? need.height() > bar->height() : need.width() > bar->width()) {
        QStringList captions;
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->isTabVisible(i))
                captions << bar->tabText(i);
        }
        report.TooSmall(bar, captions.join(", "), need, bar->size());
    }
}

inline void CheckComboBox(const QComboBox* combo, Report& report)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) {
        const QSize need = TextSize(combo->fontMetrics(), combo->itemText(i));
        if (need.width() > room.width())
            report.TooSmall(combo, combo->itemText(i), need, room.size());
    }
}

// Column captions of a list or grid read whole, and every column starts
// within the view, so that none hides beyond its right edge.
inline void CheckColumns(const QAbstractItemView* view, Report& report)
{
    const QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<const QTreeView*>(view))
        header = tree->header();
    else if (auto* table = qobject_cast<const QTableView*>(view))
        header = table->horizontalHeader();
    if (!header || !header->isVisible() || !view->model())
        return;
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int logical = 0; logical < header->count(); ++logical) {
        if (header->isSectionHidden(logical))
            continue;
        const QString caption = view->model()->headerData(logical, Qt::Horizontal).toString();
        const int need = header->fontMetrics().horizontalAdvance(caption) + margin;
        const int size = header->sectionSize(logical);
        if (need > size)
            report.TooSmall(view, caption, {need, header->height()}, {size, header->height()});
        if (header->sectionPosition(logical) + size > view->viewport()->width())
            report.Fault(view, caption, "column runs past the view's edge");
    }
}

// The faults of the window as it shows now.
inline std::vector<std::string> Faults(const QWidget* window)
{
    Report report;
    const QSize frame = window->frameGeometry().size().expandedTo(window->size() + Decoration);
    if (frame.width() > Screen.width() || frame.height() > Screen.height())
        report.TooSmall(window, window->windowTitle(), frame, Screen);
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow() || InScrolledView(widget, window))
            continue;
        if (const QScrollArea* area = ScrolledBy(widget)) {
            // Scrolling down a page is fine; a column beyond the right edge is hidden.
            if (widget->width() > area->viewport()->width())
                report.TooSmall(widget, {}, widget->size(), area->viewport()->size());
        } else if (widget->parentWidget() && !widget->parentWidget()->rect().contains(widget->geometry())) {
            report.Fault(widget, {}, "cut by " + Name(widget->parentWidget()));
        }
        if (auto* label = qobject_cast<const QLabel*>(widget))
            CheckLabel(label, report);
        else if (auto* button = qobject_cast<const QAbstractButton*>(widget))
            CheckButton(button, report);
        else if (auto* box = qobject_cast<const QGroupBox*>(widget))
            CheckGroupBox(box, report);
        else if (auto* bar = qobject_cast<const QTabBar*>(widget))
            CheckTabBar(bar, report);
        else if (auto* combo = qobject_cast<const QComboBox*>(widget))
            CheckComboBox(combo, report);
        else if (auto* view = qobject_cast<const QAbstractItemView*>(widget))
            CheckColumns(view, report);
    }
    return report.Faults();
}

// Delivers what is posted: a layout that grows its window posts to the
// layouts around it, a few rounds deep.
inline void Settle()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// Calls visit on every page the window can show: each tab of each page
// control, page controls within pages included; page names the tabs chosen.
inline void ForEachPage(QWidget* window, const std::function<void(const std::string& page)>& visit,
                        std::set<QTabWidget*>& seen, const std::string& page = "")
{
    visit(page);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (seen.count(tabs) || !tabs->isVisibleTo(window))
            continue;
        seen.insert(tabs);
        const int current = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == current || !tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            Settle();
            ForEachPage(window, visit, seen, page + "/" + tabs->tabText(i).toStdString());
        }
        tabs->setCurrentIndex(current);
        Settle();
    }
}

} // namespace WindowFit
