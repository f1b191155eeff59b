#pragma once

#include "PasswordStore.h"

#include <QString>

#include <chrono>

namespace siphon {

// The desktop keyring (Secret Service through QtKeychain) under one service
// name. QtKeychain runs its jobs one after the other; each is answered by its
// finished signal, or as unanswered once the time-out has passed.
class KeychainPasswordStore : public PasswordStore {
public:
    explicit KeychainPasswordStore(const QString& service = QStringLiteral("siphon"),
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    void Read(const std::string& key, QObject& receiver, ReadDone done) override;
    void Write(const std::string& key, const std::string& password, QObject& receiver, WriteDone done) override;

private:
    QString service;
    std::chrono::milliseconds timeout;
};

} // namespace siphon
