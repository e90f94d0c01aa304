#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "app/core/session/user.h"

namespace bw {

class AuthApiService;
class CredentialStorageService;
class DefaultDataSource;
class StorageService;
class TokenRefresher;

struct SendCodeOutcome
{
    bool success = false;
    QString message;
};

struct LoginOutcome
{
    bool success = false;
    std::optional<User> user;
    QString message;
};

struct StoredTokens
{
    QString accessToken; // "" when none is stored
    QString refreshToken;
};

inline const QString userIdKey = QStringLiteral("user_id");
inline const QString guestUserIdKey = QStringLiteral("guest_user_id");
inline const QString privacyAgreedVersionKey = QStringLiteral("privacy_policy_agreed_version");

// The storage and service work behind the sign-in state. Every call blocks
// (database, credential store, service): run them on a worker.
class AuthRepository
{
public:
    virtual ~AuthRepository() = default;

    // Failures come back as the outcome's message; nothing is raised.
    virtual SendCodeOutcome sendVerificationCode(const QString& phone) = 0;
    virtual LoginOutcome loginByCode(const QString& phone, const QString& code) = 0;
    // False when there is no refresh token, the service refused it or could not be reached.
    virtual bool refreshAccessToken() = 0;
    // Tells the service (its failure ignored), then forgets the sign-in and the sync position.
    virtual void logout() = 0;
    // Forgets the sign-in and the sync position without the service.
    virtual void clearLocalSignIn() = 0;
    // Forgets both tokens only; the current user and its rows stay.
    virtual void forgetTokens() = 0;
    virtual void saveGuestUser(const User& user) = 0;
    virtual void ensureDefaultData(const QString& userId) = 0;
    [[nodiscard]] virtual QString getGuestUserId() = 0;
    virtual void savePrivacyAgreedVersion(const QString& version) = 0;
    [[nodiscard]] virtual std::optional<QString> getPrivacyAgreedVersion() = 0;

    [[nodiscard]] virtual StoredTokens storedTokens() = 0;
    // The users row named by "user_id"; raises read failures.
    [[nodiscard]] virtual std::optional<User> currentUser() = 0;
};

class AuthRepositoryImpl final : public AuthRepository
{
public:
    AuthRepositoryImpl(std::shared_ptr<AuthApiService> api, std::shared_ptr<DefaultDataSource> defaultData,
                       std::shared_ptr<StorageService> storage, std::shared_ptr<CredentialStorageService> credentials,
                       std::shared_ptr<TokenRefresher> refresher);

    SendCodeOutcome sendVerificationCode(const QString& phone) override;
    LoginOutcome loginByCode(const QString& phone, const QString& code) override;
    bool refreshAccessToken() override;
    void logout() override;
    void clearLocalSignIn() override;
    void forgetTokens() override;
    void saveGuestUser(const User& user) override;
    void ensureDefaultData(const QString& userId) override;
    QString getGuestUserId() override;
    void savePrivacyAgreedVersion(const QString& version) override;
    std::optional<QString> getPrivacyAgreedVersion() override;
    StoredTokens storedTokens() override;
    std::optional<User> currentUser() override;

private:
    // The account's row, "user_id" and the tokens: all of them or none.
    void storeSignIn(const User& user, const QString& access, const QString& refresh);
    void undoSignIn(const QString& accountId, const std::optional<QString>& userIdBefore,
                    const StoredTokens& tokensBefore);
    void migrateGuestDataTo(const QString& accountId);

    std::shared_ptr<AuthApiService> m_api;
    std::shared_ptr<DefaultDataSource> m_defaultData;
    std::shared_ptr<StorageService> m_storage;
    std::shared_ptr<CredentialStorageService> m_credentials;
    std::shared_ptr<TokenRefresher> m_refresher;
};

} // namespace bw
