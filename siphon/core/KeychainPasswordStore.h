#pragma once

#include "PasswordStore.h"

#include <QString>

#include <chrono>

namespace siphon {

// The desktop keyring (Secret Service through QtKeychain) under one service
// name. Each call waits for the keyring's answer, at most the time-out, in a
// local event loop.
class KeychainPasswordStore : public PasswordStore {
public:
    explicit KeychainPasswordStore(const QString& service = QStringLiteral("siphon"),
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    std::optional<std::string> Read(const std::string& key) override;
    bool Write(const std::string& key, const std::string& password) override;

private:
    QString service;
    std::chrono::milliseconds timeout;
};

} // namespace siphon
