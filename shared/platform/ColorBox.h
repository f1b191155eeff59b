#pragma once

#include <QComboBox>

// A drop-down list of the standard colours. Colours are integers 0x00BBGGRR,
// as the ini files keep them; a colour not in the list is added as a custom entry.
class ColorBox : public QComboBox {
public:
    explicit ColorBox(QWidget* parent = nullptr);

    // The selected colour; 0 (black) when nothing is selected.
    int Selected() const;
    void SetSelected(int color);

    static QColor ToQColor(int color);
};
