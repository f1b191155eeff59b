/*
 * Builds a sensor display widget from three texts. The type and unit texts are read as leading
 * integers and looked up for a description and a unit text, while the value is shown exactly as
 * given.
 */
#include "TfrmSensorInfo.h"

#include "ui_TfrmSensorInfo.h"

#include "Sensorinfo.h"

#include <cstdlib>

namespace {

// The code as atol reads it: leading digits, 0 without any.
unsigned CodeOf(const std::string& text)
{
    return unsigned(std::atol(text.c_str()));
}

} // namespace

TfrmSensorInfo::TfrmSensorInfo(QWidget* owner, const std::string& value, const std::string& units,
                               const std::string& type)
    : QWidget(owner), ui(std::make_unique<Ui::TfrmSensorInfo>())
{
    ui->setupUi(this);
    std::string code, description, unitText;
    // The lookup also fills code, but only the description is shown.
    MeteoVariableInfo(CodeOf(type), code, description);
    MeteoUnitText(CodeOf(units), unitText);
    ui->lblType->setText(QString::fromStdString(description));
    ui->lblUnits->setText(QString::fromStdString(unitText));
    ui->lblValue->setText(QString::fromStdString(value));
}

TfrmSensorInfo::~TfrmSensorInfo() = default;
