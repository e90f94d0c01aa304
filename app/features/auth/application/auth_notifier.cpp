#include "app/features/auth/application/auth_notifier.h"

#include <exception>
#include <optional>

#include <QPointer>
#include <QUuid>

#include "app/utils/logging/console_line.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/core/network/jwt_claims.h"
#include "app/core/network/network_event_bus.h"
#include "app/core/network/sync_check_service.h"
#include "app/utils/logging/app_logger.h"
#include "platform/core/app_exception.h"
#include "platform/state/run_then.h"
#include "platform/state/start_gate.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

User makeGuestUser()
{
    User guest;
    guest.id = u"guest_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    guest.username = u"游客"_s;
    guest.phone = QString();
    return guest;
}

// Builds and stores a new guest and gives it its default data. Each step is
// whole or not there: a guest stored without its sample data gets it when the
// next start resumes it, and one not stored is made anew.
User createGuest(AuthRepository& repository)
{
    User guest = makeGuestUser();
    try {
        repository.saveGuestUser(guest);
        repository.ensureDefaultData(guest.id);
    } catch (const std::exception& e) {
        AppLogger::e(u"[AuthNotifier] 创建游客失败（下次启动将重试）| userId="_s + guest.id + u" | error="_s
                     + QString::fromUtf8(e.what()));
        throw;
    }
    return guest;
}

bool tokenValid(const QString& token)
{
    return !token.isEmpty() && SyncCheckService::isTokenValid(token);
}

// Tokens that are not the stored user's (left by a sign-in that failed
// half-way, say) sign nobody in: the service issues none to a local guest,
// and a token naming its user in "sub" must name this one.
bool tokensAreNotTheUsers(AuthRepository& repository, const StoredTokens& tokens, const User& user)
{
    if (user.id == repository.getGuestUserId())
        return true;
    for (const QString& token : {tokens.accessToken, tokens.refreshToken}) {
        const std::optional<QString> subject = SyncCheckService::tokenSubject(token);
        if (subject && *subject != user.id)
            return true;
    }
    return false;
}

QString boolText(bool b)
{
    return b ? u"true"_s : u"false"_s;
}

} // namespace

struct AuthNotifier::Decision
{
    AuthState state;
    bool refreshInBackground = false;
    bool defaultDataInBackground = false;
};

AuthNotifier::AuthNotifier(std::shared_ptr<AuthRepository> repository, std::shared_ptr<StorageService> storage,
                           Fsrs7CacheClear cacheClear, BeforeSignInEnds beforeSignInEnds, QObject* parent)
    : StateNotifier(AuthState::initial(), parent)
    , m_repository(std::move(repository))
    , m_storage(std::move(storage))
    , m_cacheClear(std::move(cacheClear))
    , m_beforeSignInEnds(std::move(beforeSignInEnds))
{
    // The keychain read and a first start's guest data are no work for the
    // first frame; the splash waits for the outcome after that frame anyway.
    // The guest's sample data and a token refresh go to the service: not
    // before the user has agreed.
    platform::StartGate::whenOpen(this,
                                  [this] { platform::ConsentGate::whenOpen(this, [this] { checkStoredSignIn(); }); });
    connect(&NetworkEventBus::stream(), &NetworkEventStream::signInRefused, this, &AuthNotifier::onSignInRefused,
            Qt::QueuedConnection);
}

AuthNotifier::AuthNotifier(AuthState initial, QObject* parent)
    : StateNotifier(std::move(initial), parent)
{
}

void AuthNotifier::checkStoredSignIn()
{
    auto job = [repository = m_repository, serial = m_serial]() -> Decision {
        std::scoped_lock lock(*serial);
        try {
            const StoredTokens tokens = repository->storedTokens();
            const bool accessValid = tokenValid(tokens.accessToken);
            if (accessValid || jwt::mayStillRefresh(tokens.refreshToken)) {
                std::optional<User> user = repository->currentUser();
                if (user && !tokensAreNotTheUsers(*repository, tokens, *user))
                    return {AuthState::authenticated(*user), !accessValid, false};
                if (user) {
                    // Kept, they would go out as this user's bearer and make every sync fail.
                    AppLogger::e(u"[AuthNotifier] 已保存的令牌不属于当前用户，按未登录处理 | userId="_s + user->id);
                    repository->forgetTokens();
                }
            }
        } catch (const std::exception&) {
            // Falls through to guest mode.
        }
        try {
            const QString guestId = repository->getGuestUserId();
            if (!guestId.isEmpty()) {
                std::optional<User> current = repository->currentUser();
                if (current && current->id == guestId)
                    return {AuthState::guest(*current), false, true};
            }
            // Made with its default data just now: no second fetch of the template.
            return {AuthState::guest(createGuest(*repository)), false, false};
        } catch (const std::exception&) {
            return {AuthState::unauthenticated(), false, false};
        }
    };
    platform::runThen(
        this, std::move(job), [this](const Decision& d) { apply(d); },
        [this](const AppException&) { setState(AuthState::unauthenticated()); });
}

void AuthNotifier::apply(const Decision& decision)
{
    setState(decision.state);
    if (decision.refreshInBackground)
        startBackgroundRefresh();
    if (decision.defaultDataInBackground && decision.state.user)
        startBackgroundDefaultData(decision.state.user->id);
}

void AuthNotifier::startBackgroundRefresh()
{
    // Gone when the refresh failed and no refresh token is left.
    endSignInIf(
        [](AuthRepository& repository) {
            return !repository.refreshAccessToken() && repository.storedTokens().refreshToken.isEmpty();
        },
        u"后台刷新令牌异常: "_s);
}

void AuthNotifier::onSignInRefused()
{
    // Read after any sign-in under way: a refusal told after a new sign-in
    // stored its tokens ends nothing.
    if (state().isAuthenticated())
        endSignInIf([](AuthRepository& repository) { return repository.storedTokens().refreshToken.isEmpty(); },
                    u"读取登录状态失败: "_s);
}

void AuthNotifier::endSignInIf(std::function<bool(AuthRepository&)> gone, const QString& failureLine)
{
    // Serial with sign-in and sign-out: a refresh finishing after a sign-out
    // would store the tokens again.
    auto job = [repository = m_repository, serial = m_serial, gone = std::move(gone)] {
        std::scoped_lock lock(*serial);
        return gone(*repository);
    };
    platform::runThen(
        this, std::move(job),
        [this](bool signInGone) {
            if (signInGone && state().isAuthenticated())
                endRefusedSignIn();
        },
        [failureLine](const AppException& e) { printConsoleLine(failureLine + e.message()); });
}

void AuthNotifier::endRefusedSignIn()
{
    if (m_signInEnding)
        return;
    m_signInEnding = true;
    QPointer<AuthNotifier> self(this);
    auto end = [self, userId = state().user ? state().user->id : QString()] {
        if (!self)
            return;
        self->m_signInEnding = false;
        // Not a sign-out or another account's sign-in that came meanwhile.
        if (self->state().isAuthenticated() && self->state().user && self->state().user->id == userId)
            self->setState(AuthState::refused());
    };
    if (m_beforeSignInEnds)
        m_beforeSignInEnds(std::move(end));
    else
        end();
}

void AuthNotifier::startBackgroundDefaultData(const QString& userId)
{
    auto job = [repository = m_repository, serial = m_serial, userId] {
        std::scoped_lock lock(*serial);
        repository->ensureDefaultData(userId);
    };
    platform::runThen(
        this, std::move(job),
        [userId] { printConsoleLine(u"[AuthNotifier] 在线默认数据模板刷新完成 | userId="_s + userId); },
        [](const AppException& e) {
            const QString line = u"[AuthNotifier] 在线默认数据模板刷新失败（继续使用本地兜底数据）: "_s + e.message();
            printConsoleLine(line);
            // The next start runs it again; the record says why the sample data may be missing.
            AppLogger::e(line);
        });
}

void AuthNotifier::sendCode(const QString& phone, SignInDone done)
{
    // The number is personal data: it never reaches the console.
    printConsoleLine(u"[sendCode 诊断] 开始发送验证码"_s);
    auto job = [repository = m_repository, phone] { return repository->sendVerificationCode(phone); };
    platform::runThen(
        this, std::move(job),
        [done](const SendCodeOutcome& outcome) {
            printConsoleLine(u"[sendCode 诊断] 收到响应 success="_s + boolText(outcome.success)
                             + u" result={success: "_s + boolText(outcome.success) + u", message: "_s + outcome.message
                             + u"}"_s);
            if (outcome.success)
                done({std::nullopt, true});
            else
                done({outcome.message, false});
        },
        [done](const AppException& e) {
            printConsoleLine(u"[sendCode 诊断] 发送验证码异常: "_s + e.message() + u"\n"_s);
            done({u"验证码发送失败，请稍后重试"_s, false});
        });
}

void AuthNotifier::loginByCode(const QString& phone, const QString& code, SignInDone done)
{
    auto job = [repository = m_repository, serial = m_serial, phone, code] {
        std::scoped_lock lock(*serial);
        return repository->loginByCode(phone, code);
    };
    platform::runThen(
        this, std::move(job),
        [this, done](const LoginOutcome& outcome) {
            if (outcome.success && outcome.user) {
                setState(AuthState::authenticated(*outcome.user, true));
                done({std::nullopt, true});
                return;
            }
            setState(AuthState::unauthenticated());
            done({outcome.message.isEmpty() ? u"登录失败"_s : outcome.message, false});
        },
        [this, done](const AppException&) {
            setState(AuthState::unauthenticated());
            done({u"登录失败，请稍后重试"_s, false});
        });
}

void AuthNotifier::logout(std::function<void()> done)
{
    auto job = [repository = m_repository, serial = m_serial, cacheClear = m_cacheClear]() -> std::optional<User> {
        std::scoped_lock lock(*serial);
        if (cacheClear) {
            try {
                cacheClear();
            } catch (const std::exception&) {
            }
        }
        try {
            repository->logout();
        } catch (const std::exception&) {
            repository->clearLocalSignIn();
        }
        try {
            return createGuest(*repository);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    platform::runThen(
        this, std::move(job),
        [this, done](const std::optional<User>& guest) {
            if (guest) {
                setState(AuthState::guest(*guest)); // its default data came with it
            } else {
                setState(AuthState::unauthenticated());
            }
            if (done)
                done();
        },
        [this, done](const AppException&) {
            setState(AuthState::unauthenticated());
            if (done)
                done();
        });
}

void AuthNotifier::refreshUserInfo(std::function<void()> done)
{
    platform::runThen(
        this, [repository = m_repository] { return repository->currentUser(); },
        [this, done](const std::optional<User>& user) {
            if (user && state().user)
                setState(state().copyWith(*user));
            if (done)
                done();
        },
        [done](const AppException&) {
            if (done)
                done();
        });
}

} // namespace bw
