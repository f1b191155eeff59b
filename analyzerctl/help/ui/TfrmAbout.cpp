/*
 * Fills the About dialog once at construction with an icon, the maker's contacts and a link styled
 * as a web link. On each show the program asks for, it sets the version text and centres the
 * window on its owner's window. Clicking the link opens the maker's web address in the default
 * browser and reports a failure; Close just closes the dialog.
 */
#include "TfrmAbout.h"

#include "ui_TfrmAbout.h"

#include "Application.h"
#include "ControlEvents.h"
#include "MakerContact.h"
#include "MessageService.h"

#include <QDesktopServices>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

TfrmAbout::TfrmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TfrmAbout>())
{
    ui->setupUi(this);
    ui->imgLogo->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    ui->lblMaker->setText(QString::fromUtf8(MakerContact::Name));
    ui->lblPhone->setText(QString::fromUtf8(MakerContact::Phone) + "\n"
                          + QString::fromUtf8(MakerContact::TollFreePhone));
    ui->lblEmail->setText(QString::fromUtf8(MakerContact::SupportEmail));
    ui->lblURL->setText(QString::fromUtf8(MakerContact::WebAddress));
    QFont font = ui->lblURL->font();
    font.setUnderline(true);
    ui->lblURL->setFont(font);
    QPalette palette = ui->lblURL->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    ui->lblURL->setPalette(palette);

    // A QLabel has no click signal of its own, so ControlEvents attaches one; the underline and
    // blue text above make it look like a link.
    ControlEvents::SetOnClick(ui->lblURL, [this](QObject*) { lblURLClick(); });
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmAbout::btnCloseClick);
    // The fixed-size constraint holds the window at its layout's size hint, so it cannot be
    // resized.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TfrmAbout::~TfrmAbout() = default;

void TfrmAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only shows the program asks for refill and recentre the window; spontaneous shows, such as a
    // restore from minimised, do not.
    if (!event->spontaneous())
        FormShow();
}

void TfrmAbout::FormShow()
{
    ui->lblVersion->setText(QStringLiteral("Software Version " KV_SOFTWARE_VERSION));
    // Centres on the frame of the owner's top-level window; with no owner, Qt's default placement
    // stands.
    if (QWidget* owner = parentWidget())
        move(owner->window()->frameGeometry().center() - rect().center());
}

void TfrmAbout::lblURLClick()
{
    if (!QDesktopServices::openUrl(QUrl(QString::fromUtf8(MakerContact::WebAddress))))
        MessageService::Show("Unable to start web browser.", Application::Title());
}

void TfrmAbout::btnCloseClick()
{
    close();
}
