#pragma once

#include <QLabel>

class QFontMetrics;

namespace siphon {

// A label of one plain-text line that shows as much of its text as its
// width holds, cut after a whole word with "…"; text() stays whole.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as shown at the label's present width.
    QString ShownText() const;
    // Narrower than the text: the label gives way and cuts it.
    QSize minimumSizeHint() const override;

    // text whole when it fits in width, else cut after its last whole word
    // that fits with "…" (a first word too long is cut where it stops fitting).
    static QString Elide(const QString& text, const QFontMetrics& metrics, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace siphon
