#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "platform/core/app_exception.h"

namespace bw::platform {

// The operating system's store of secrets failed (none reachable, access
// refused, no answer). Never answered by falling back to clear text.
class CredentialStoreException : public AppException
{
public:
    using AppException::AppException;
};

// Text secrets by key. Implementations are safe to call from any thread.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    [[nodiscard]] virtual std::optional<QString> read(const QString& key) = 0;
    // As read, but raises CredentialStoreException once `limit` has passed
    // without an answer. A store that always answers at once needs no more.
    [[nodiscard]] virtual std::optional<QString> readWithin(const QString& key, std::chrono::milliseconds limit)
    {
        (void)limit;
        return read(key);
    }
    virtual void write(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0; // an absent key is not an error
};

// The desktop's protected store through qtkeychain (Secret Service here,
// Credential Manager on Windows). Entries are named `service`/key; the names
// must never change between versions, or stored sign-ins are lost.
//
// qtkeychain answers through the UI thread's event loop: called on the UI
// thread a job runs in a local event loop; called on a worker it is started on
// the UI thread and waited for, so the UI thread must keep its loop running
// and must never block on that worker.
class KeychainCredentialStore final : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    [[nodiscard]] std::optional<QString> read(const QString& key) override;
    [[nodiscard]] std::optional<QString> readWithin(const QString& key, std::chrono::milliseconds limit) override;
    void write(const QString& key, const QString& value) override;
    void remove(const QString& key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_timeout;
};

} // namespace bw::platform
