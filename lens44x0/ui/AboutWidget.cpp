#include "AboutWidget.h"

#include <QGridLayout>
#include <QLabel>

AboutWidget::AboutWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    auto* label = new QLabel(this);
    label->setObjectName("lblAbout");
    label->setTextFormat(Qt::RichText);
    label->setText(QStringLiteral(
        "<style>p{color:darkblue; text-align:center; }</style>"
        "<b><center>&nbsp;"
        "<p>File Viewer for KV-4410, KV-4420A, KV-4470, and KV-46xx</p>"
        "<p>Version " KV_VERSION ", December 2026</p>"
        "<p>Copyright &copy; 2026 Orvan.</p>"
        "<p>All rights reserved.</p>"
        "&nbsp;</center></b>"));
    // Stretching rows 0 and 6 around the label in row 3 keeps it vertically centered as the page
    // grows.
    layout->setRowStretch(0, 1);
    layout->setRowStretch(6, 1);
    layout->addWidget(label, 3, 1, Qt::AlignHCenter);
}
