/*
 * Keeps the current user as state and runs the work on that user's data, the profile refresh and
 * the review counters, through platform::runThen, whose callbacks bring the results back. Calls
 * that arrive while the user is still being read are queued and run once the read ends, whether it
 * succeeded or raised. Statistics also wait until pending counts are finished. An AppException
 * from the work reaches callers only as false, as zero counters or as plain completion.
 */
#include "app/features/profile/application/user_notifier.h"

#include <exception>

#include <QDate>
#include <QPointer>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/profile/application/review_counter.h"
#include "app/core/session/user_dao.h"
#include "app/features/profile/data/user_service.h"
#include "platform/state/run_then.h"

namespace bw {

namespace {

// The counters' date comes from the system clock's local time.
QString todayText()
{
    return ReviewCounter::dateText(QDate::currentDate());
}

} // namespace

UserNotifier::UserNotifier(std::shared_ptr<UserRepository> repository, std::shared_ptr<StorageService> storage,
                           CurrentUserReader reader, QObject* parent)
    : StateNotifier(UserState::loading(), parent)
    , m_repository(std::move(repository))
    , m_storage(std::move(storage))
{
    if (!reader)
        reader = [] { return UserDao::getCurrentUser(); };
    platform::runThen(
        this, std::move(reader),
        [this](const std::optional<User>& user) {
            // The state has to leave loading before the queue runs, because the queued actions
            // look at state().user.
            setState(UserState::data(user));
            for (auto& action : std::exchange(m_waiting, {}))
                action();
            if (user)
                refreshFromServer();
        },
        [this](const AppException&) {
            // A failed read counts as having no user, so the queued calls still finish instead of
            // waiting forever.
            setState(UserState::data(std::nullopt));
            for (auto& action : std::exchange(m_waiting, {}))
                action();
        });
}

void UserNotifier::whenLoaded(std::function<void()> action)
{
    if (state().isLoading)
        m_waiting.push_back(std::move(action));
    else
        action();
}

void UserNotifier::refreshFromServer(std::function<void(bool)> done)
{
    auto finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    whenLoaded([this, finish] {
        if (!state().user) {
            finish(false);
            return;
        }
        // Copied so that the work and its callback compare against the user this request was made
        // for, even if the state changes meanwhile.
        const QString id = state().user->id;
        platform::runThen(
            this,
            [repository = m_repository, id] {
                User fresh = User::fromJson(repository->getUserInfo(id));
                // Another id (or none) would move the counters to that id's key.
                if (fresh.id != id)
                    throw AppException(QStringLiteral("用户信息不属于当前用户"));
                // Written before the state changes: if this raises AppException, the old user
                // stays in the state and done gets false.
                repository->updateUser(fresh);
                return fresh;
            },
            [this, id, finish](const User& fresh) {
                // A result for a user that is no longer the current one is dropped.
                if (!state().user || state().user->id != id) {
                    finish(false);
                    return;
                }
                setState(UserState::data(fresh));
                finish(true);
            },
            [finish](const AppException&) { finish(false); });
    });
}

void UserNotifier::incrementReviewCount(std::function<void()> done)
{
    // Raised before whenLoaded, so statistics asked for while the user is still loading also wait
    // for this review.
    ++m_countsInFlight;
    auto finish = [this, done] {
        // This count is still in flight while done runs, so a getStatistics call made inside it is
        // queued and served once the last count ends.
        if (done)
            done();
        if (--m_countsInFlight == 0) {
            // Swapping the list out lets an action queue itself again, should another count have
            // started meanwhile, without changing the vector being walked.
            for (auto& action : std::exchange(m_afterCounts, {}))
                action();
        }
    };
    whenLoaded([this, finish] {
        if (!state().user) {
            finish();
            return;
        }
        const QString key = ReviewCounter::key(state().user->id);
        platform::runThen(
            this,
            [storage = m_storage, key] {
                // One transaction: two counts at once must not both read the old value.
                DatabaseService::transaction([&](platform::Transaction&) {
                    storage->put(key, ReviewCounter::incremented(storage->get(key), todayText()));
                });
            },
            finish, [finish](const AppException&) { finish(); });
    });
}

void UserNotifier::getStatistics(std::function<void(const UserStatistics&)> done)
{
    // Statistics asked for after a count include it.
    if (m_countsInFlight > 0) {
        m_afterCounts.push_back([this, done] { getStatistics(done); });
        return;
    }
    whenLoaded([this, done] {
        if (!state().user) {
            m_lastStatistics = {};
            done(m_lastStatistics);
            return;
        }
        const QString key = ReviewCounter::key(state().user->id);
        platform::runThen(
            this, [storage = m_storage, key] { return ReviewCounter::statistics(storage->get(key), todayText()); },
            [this, done](const UserStatistics& s) {
                // Kept before done is called, so lastStatistics() already agrees with s inside the
                // callback.
                m_lastStatistics = s;
                done(s);
            },
            [this, done](const AppException&) {
                m_lastStatistics = {};
                done(m_lastStatistics);
            });
    });
}

UserStatisticsNotifier::UserStatisticsNotifier(UserNotifier& user, QObject* parent)
    : StateNotifier(UserStatisticsState{}, parent)
{
    // Invalidating the provider may dispose this holder before the answer comes.
    user.getStatistics([self = QPointer<UserStatisticsNotifier>(this)](const UserStatistics& s) {
        if (self)
            self->setState({false, s});
    });
}

} // namespace bw
