#pragma once

#include "ConfigFiles.h"
#include "ModelKind.h"
#include "TfrmSaveOptions.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class MainServices;

// "Open/Save Configuration": never shown; opens and saves configuration
// files and writes the calibration backups. One per connection.
class TfrmConfigFiles : public QWidget, public ConfigFiles {
    Q_OBJECT
public:
    TfrmConfigFiles(QWidget* owner, MainServices* services);

    void OpenConfiguration();
    void ReadConfiguration(const std::string& path) override;
    void SaveConfiguration();
    void QueryAndSave(int sectionMask, const std::string& path, std::function<void()> written) override;
    std::string BackupFolder() const override;

    // How long the file waits after the instrument's last re-query reply.
    static constexpr int WriteDelayMs = 1000;

private:
    void SaveOptionsClosed();
    // Each request carries its own mask and path; the content is taken now
    // and written after the delay.
    void WriteConfiguration(int mask, const std::string& path, const std::function<void()>& written, bool delayed);
    void WriteFile(const std::string& content, const std::string& path, const std::string& networkName,
                   const std::function<void()>& written);

    MainServices* services;
    ModelKind modelKind;
    QString suffix;
    QString filter;
    QPointer<TfrmSaveOptions> saveOptionsDialog;
};
