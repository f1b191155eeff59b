#pragma once

#include <QToolButton>

// A toolbar button whose drop-down arrow never covers its caption: with a
// menu, it asks for room for the arrow on both sides of the centred caption.
class MenuToolButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override;

private:
    // The room kept free for the arrow on each side of the caption.
    int ArrowRoom() const;
};
