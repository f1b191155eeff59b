/*
 * Fills the combo box with sixteen named colours, each item carrying its 0x00BBGGRR value as item
 * data and a small swatch icon. Selected and SetSelected map between that value and the current
 * item.
 */
#include "ColorBox.h"

#include <QPixmap>

namespace {

struct NamedColor {
    const char* name;
    int value;
};

constexpr NamedColor standardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
};

QIcon Swatch(int color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(ColorBox::ToQColor(color));
    return QIcon(pixmap);
}

} // namespace

ColorBox::ColorBox(QWidget* parent) : QComboBox(parent)
{
    for (const auto& color : standardColors)
        addItem(Swatch(color.value), QString::fromLatin1(color.name), color.value);
}

int ColorBox::Selected() const
{
    // currentIndex is -1 for an empty box or one with no selection.
    return currentIndex() < 0 ? 0 : currentData().toInt();
}

void ColorBox::SetSelected(int color)
{
    int index = findData(color);
    if (index < 0) {
        // An unknown value appends one "Custom" item; setting the same value again finds that item
        // instead of adding another.
        addItem(Swatch(color), QStringLiteral("Custom"), color);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

QColor ColorBox::ToQColor(int color)
{
    // The low byte is red: 0x0000FF gives QColor(255, 0, 0).
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}
