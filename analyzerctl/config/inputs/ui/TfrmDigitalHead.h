#pragma once

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

class MainServices;
class NodeInform;
class textLabelItem;
class xnode;

namespace Ui {
class TfrmDigitalHead;
}

// "Available KV-4420 DS Heads": the head interfaces a KV-4420DS sees, and the
// choice of the one it uses, or none. One per connection; closing it only
// hides it and tells the main window through Closed.
class TfrmDigitalHead : public QWidget {
    Q_OBJECT
public:
    // Throws xmlError when the tree lacks one of the head's nodes.
    TfrmDigitalHead(QWidget* owner, MainServices* main);
    ~TfrmDigitalHead() override;

    // The host name last sent; empty when nothing was sent since the window
    // was shown.
    std::string GetHostName() const { return hostName; }

signals:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnDevListChanged(QWidget* form, xnode* node);
    void FormShow();
    void lvDSIClick();
    void lvDSIChange();
    void btnConnectClick();
    void btnDisconnectClick();
    void btnCloseClick();
    void PickSelectedRow();
    void QueryAndClose();

    std::unique_ptr<Ui::TfrmDigitalHead> ui;
    MainServices* main;
    std::unique_ptr<NodeInform> devListInform;
    std::unique_ptr<textLabelItem> headNameItem;
    std::unique_ptr<textLabelItem> hostNameItem;
    std::unique_ptr<textLabelItem> headStateItem;
    std::string hostName;
    // The analyzer is asked again this long after a new host name.
    QTimer queryTimer;
};
