#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/session/user.h"
#include "platform/state/state_notifier.h"

namespace bw {

class StorageService;
class UserRepository;

// Loading until the current user's row has been read, then the user or none.
struct UserState
{
    bool isLoading = true;
    std::optional<User> user;

    [[nodiscard]] static UserState loading() { return {}; }
    [[nodiscard]] static UserState data(std::optional<User> user) { return {false, std::move(user)}; }
    bool operator==(const UserState&) const = default;
};

// The current user's profile and review counters. Creating it starts reading
// the user's row. Calls made while that read runs wait for it, so the review
// that first creates the notifier is counted too. Nothing here fails towards
// the caller.
class UserNotifier final : public platform::StateNotifier<UserState>
{
    Q_OBJECT
public:
    // reader gives the current user's row (raises on read failures); by
    // default the users row named by "user_id".
    using CurrentUserReader = std::function<std::optional<User>()>;

    UserNotifier(std::shared_ptr<UserRepository> repository, std::shared_ptr<StorageService> storage,
                 CurrentUserReader reader = {}, QObject* parent = nullptr);

    // done(true) when the service's profile replaced the user.
    void refreshFromServer(std::function<void(bool)> done = {});
    // done runs once the counter is stored, or was skipped for want of a user.
    void incrementReviewCount(std::function<void()> done = {});
    void getStatistics(std::function<void(const UserStatistics&)> done);
    // The statistics getStatistics computed last (zero before).
    [[nodiscard]] const UserStatistics& lastStatistics() const { return m_lastStatistics; }

private:
    void whenLoaded(std::function<void()> action);

    std::shared_ptr<UserRepository> m_repository;
    std::shared_ptr<StorageService> m_storage;
    std::vector<std::function<void()>> m_waiting; // until the row is read
    int m_countsInFlight = 0;
    std::vector<std::function<void()>> m_afterCounts; // until no count is in flight
    UserStatistics m_lastStatistics;
};

struct UserStatisticsState
{
    bool isLoading = true;
    UserStatistics statistics;
    bool operator==(const UserStatisticsState&) const = default;
};

// The value behind userStatisticsProvider: computed once by the user notifier
// when made; invalidating the provider computes it again.
class UserStatisticsNotifier final : public platform::StateNotifier<UserStatisticsState>
{
    Q_OBJECT
public:
    explicit UserStatisticsNotifier(UserNotifier& user, QObject* parent = nullptr);
};

} // namespace bw
