#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QString>

#include "app/core/storage/storage_service.h"
#include "platform/credentials/credential_store.h"
#include "platform/state/provider.h"

namespace bw {

inline const QString accessTokenKey = QStringLiteral("access_token");
inline const QString refreshTokenKey = QStringLiteral("refresh_token");

// The two sign-in tokens, kept in the operating system's credential store and
// never as clear settings rows. A token left in settings by an older version is
// moved into the store on first read; every write and removal also deletes the
// settings row and wipes it from the database file's free pages.
// Store failures raise CredentialStoreException; there is no clear-text fallback.
class CredentialStorageService
{
public:
    explicit CredentialStorageService(std::shared_ptr<platform::CredentialStore> store);

    // With a limit, a store that has not answered within it counts as failed.
    [[nodiscard]] std::optional<QString> get(const QString& key,
                                             std::optional<std::chrono::milliseconds> limit = std::nullopt) const;
    void put(const QString& key, const QString& value) const;
    void remove(const QString& key) const;

private:
    void removeSettingsRow(const QString& key) const;

    std::shared_ptr<platform::CredentialStore> m_store;
    StorageService m_settings;
};

// The platform store; tests override it with an in-memory one.
extern const platform::Provider<platform::CredentialStore> credentialStoreProvider;
extern const platform::Provider<CredentialStorageService> credentialStorageServiceProvider;

} // namespace bw
