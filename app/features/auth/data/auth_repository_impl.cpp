#include <exception>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/network/token_refresher.h"
#include "app/core/seed/seed_data_service.h"
#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/auth/data/auth_api_service.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/core/network/stored_sign_in.h"
#include "app/core/session/user_dao.h"
#include "app/core/journal/sync_position.h"
#include "app/utils/logging/app_logger.h"
#include "platform/json/json.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::http::Json;

namespace {

QString nonNullText(const Json& map, const char* key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    return platform::textOf(*it);
}

bool hasNonNull(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it != map.end() && !it->is_null();
}

QString errorText(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppException*>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(std::shared_ptr<AuthApiService> api,
                                       std::shared_ptr<DefaultDataSource> defaultData,
                                       std::shared_ptr<StorageService> storage,
                                       std::shared_ptr<CredentialStorageService> credentials,
                                       std::shared_ptr<TokenRefresher> refresher)
    : m_api(std::move(api))
    , m_defaultData(std::move(defaultData))
    , m_storage(std::move(storage))
    , m_credentials(std::move(credentials))
    , m_refresher(std::move(refresher))
{
}

SendCodeOutcome AuthRepositoryImpl::sendVerificationCode(const QString& phone)
{
    try {
        const Json data = m_api->sendVerificationCode(phone);
        QString message = data.is_object() ? nonNullText(data, "message") : QString();
        if (message.isEmpty())
            message = u"验证码发送成功"_s;
        return {true, message};
    } catch (const platform::http::RequestFailure& f) {
        return {false, signInFailureText(f)};
    } catch (const std::exception& e) {
        return {false, u"未知错误: "_s + errorText(e)};
    }
}

LoginOutcome AuthRepositoryImpl::loginByCode(const QString& phone, const QString& code)
{
    try {
        const Json data = m_api->loginByCode(phone, code);
        if (!hasNonNull(data, "accessToken") || !hasNonNull(data, "user") || !data["user"].is_object())
            return {false, std::nullopt, u"响应数据缺少必要字段"_s};
        // Read before anything is stored: tokens kept beside the guest's user_id
        // would sign the guest in as the account at the next start, and an
        // account without an id would take the guest's rows with it.
        const User user = User::fromJson(data["user"]);
        if (user.id.isEmpty())
            return {false, std::nullopt, u"响应数据缺少必要字段"_s};

        storeSignIn(user, nonNullText(data, "accessToken"), nonNullText(data, "refreshToken"));
        migrateGuestDataTo(user.id);
        ensureDefaultData(user.id);
        return {true, user, u"登录成功"_s};
    } catch (const platform::http::RequestFailure& f) {
        return {false, std::nullopt, signInFailureText(f)};
    } catch (const std::exception& e) {
        return {false, std::nullopt, u"未知错误: "_s + errorText(e)};
    }
}

void AuthRepositoryImpl::storeSignIn(const User& user, const QString& access, const QString& refresh)
{
    // Tokens kept beside the guest's "user_id" would sign the guest in as the
    // account at the next start, so the rows go first, in one transaction, and
    // the tokens last; a failure on the way puts everything back.
    const StoredTokens before = storedTokens();
    const std::optional<QString> userIdBefore = m_storage->getText(userIdKey);
    DatabaseService::transaction([&](platform::Transaction&) {
        if (!UserDao::saveUser(user))
            throw AppException(u"保存账号信息失败"_s);
        m_storage->put(userIdKey, user.id.toStdString());
        // A position stored for another account must not be continued from.
        bindSyncPositionToUser(user.id);
    });
    try {
        if (!access.isEmpty())
            m_credentials->put(accessTokenKey, access);
        if (!refresh.isEmpty())
            m_credentials->put(refreshTokenKey, refresh);
    } catch (const std::exception& e) {
        AppLogger::e(u"[AuthRepository] 保存登录凭据失败，登录已撤销: "_s + errorText(e));
        undoSignIn(user.id, userIdBefore, before);
        throw;
    }
}

void AuthRepositoryImpl::undoSignIn(const QString& accountId, const std::optional<QString>& userIdBefore,
                                    const StoredTokens& tokensBefore)
{
    // Each part on its own: a credential store that refuses must not keep
    // "user_id" pointing at an account without tokens.
    try {
        DatabaseService::transaction([&](platform::Transaction&) {
            if (userIdBefore)
                m_storage->put(userIdKey, userIdBefore->toStdString());
            else
                m_storage->remove(userIdKey);
            if (userIdBefore != accountId)
                DatabaseService::deleteRows(u"users"_s, u"id = ?"_s, {accountId.toStdString()});
        });
    } catch (const std::exception& e) {
        AppLogger::e(u"[AuthRepository] 撤销未完成的登录失败: "_s + errorText(e));
    }
    for (const auto& [key, value] :
         {std::pair{accessTokenKey, tokensBefore.accessToken}, std::pair{refreshTokenKey, tokensBefore.refreshToken}}) {
        try {
            if (value.isEmpty())
                m_credentials->remove(key);
            else
                m_credentials->put(key, value);
        } catch (const std::exception& e) {
            AppLogger::e(u"[AuthRepository] 撤销未完成的登录失败: "_s + errorText(e));
        }
    }
}

void AuthRepositoryImpl::migrateGuestDataTo(const QString& accountId)
{
    try {
        const QString guestId = getGuestUserId();
        if (guestId.isEmpty() || guestId == accountId)
            return;
        DatabaseService::migrateGuestData(guestId, accountId);
        m_storage->remove(guestUserIdKey);
        AppLogger::i(u"[AuthRepository] 游客数据已迁移到账号 | guestId="_s + guestId + u" | realUserId="_s + accountId);
    } catch (const std::exception& e) {
        // "guest_user_id" stays, so the next sign-in re-keys again.
        AppLogger::e(u"[AuthRepository] 游客数据迁移失败（下次登录将重试）: "_s + errorText(e));
    }
}

bool AuthRepositoryImpl::refreshAccessToken()
{
    try {
        const RefreshOutcome outcome = m_refresher->refresh();
        if (outcome.refreshed)
            return true;
        // Only a token the service refused is forgotten; one stored since (by a
        // sign-in, say) is kept, and so is every sign-in through an outage.
        const std::optional<QString> now = m_credentials->get(refreshTokenKey);
        if (outcome.tokenRejected && !outcome.sentRefreshToken.isEmpty() && now && *now == outcome.sentRefreshToken)
            clearStoredSignIn(*m_credentials, UserDao::clearAllUsers);
        return false;
    } catch (const platform::http::RequestFailure& f) {
        AppLogger::e(u"刷新令牌失败: "_s + f.message(), f.toString());
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

void AuthRepositoryImpl::logout()
{
    try {
        m_api->logout();
    } catch (const std::exception&) {
        // Signing out locally goes on without the service.
    }
    m_credentials->remove(accessTokenKey);
    m_credentials->remove(refreshTokenKey);
    m_storage->remove(userIdKey);
    m_storage->remove(sync_settings::lastSyncToken);
    m_storage->remove(sync_settings::lastSyncTime);
    UserDao::clearAllUsers();
}

void AuthRepositoryImpl::clearLocalSignIn()
{
    // Each removal on its own: one that fails must not keep the others.
    const auto attempt = [](auto&& step) {
        try {
            step();
        } catch (const std::exception&) {
        }
    };
    attempt([this] { m_credentials->remove(accessTokenKey); });
    attempt([this] { m_credentials->remove(refreshTokenKey); });
    attempt([this] { m_storage->remove(userIdKey); });
    attempt([this] { m_storage->remove(sync_settings::lastSyncToken); });
    attempt([this] { m_storage->remove(sync_settings::lastSyncTime); });
}

void AuthRepositoryImpl::forgetTokens()
{
    m_credentials->remove(accessTokenKey);
    m_credentials->remove(refreshTokenKey);
}

void AuthRepositoryImpl::saveGuestUser(const User& user)
{
    // One transaction: a row without both keys would be a guest that the next
    // start neither resumes nor replaces cleanly.
    DatabaseService::transaction([&](platform::Transaction&) {
        if (!UserDao::saveUser(user))
            throw AppException(u"保存游客用户失败"_s);
        m_storage->put(guestUserIdKey, user.id.toStdString());
        m_storage->put(userIdKey, user.id.toStdString());
    });
}

void AuthRepositoryImpl::ensureDefaultData(const QString& userId)
{
    DatabaseService::ensureDefaultDataForUser(userId, *m_defaultData);
}

QString AuthRepositoryImpl::getGuestUserId()
{
    return m_storage->getText(guestUserIdKey).value_or(QString());
}

void AuthRepositoryImpl::savePrivacyAgreedVersion(const QString& version)
{
    m_storage->put(privacyAgreedVersionKey, version.toStdString());
}

std::optional<QString> AuthRepositoryImpl::getPrivacyAgreedVersion()
{
    return m_storage->getText(privacyAgreedVersionKey);
}

StoredTokens AuthRepositoryImpl::storedTokens()
{
    return {m_credentials->get(accessTokenKey).value_or(QString()),
            m_credentials->get(refreshTokenKey).value_or(QString())};
}

std::optional<User> AuthRepositoryImpl::currentUser()
{
    return UserDao::getCurrentUser();
}

} // namespace bw
