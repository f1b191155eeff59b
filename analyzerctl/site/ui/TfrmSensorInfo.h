#pragma once

#include <QWidget>

#include <memory>
#include <string>

namespace Ui {
class TfrmSensorInfo;
}

// One meteorological sensor's type, units and value, shown in the site-setup
// window's sensor display.
class TfrmSensorInfo : public QWidget {
    Q_OBJECT
public:
    TfrmSensorInfo(QWidget* owner, const std::string& value, const std::string& units, const std::string& type);
    ~TfrmSensorInfo() override;

private:
    std::unique_ptr<Ui::TfrmSensorInfo> ui;
};
