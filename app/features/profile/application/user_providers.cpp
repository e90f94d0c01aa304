/*
 * Wires the profile objects together: the repository sits on the HTTP client and base URL, the
 * user notifier takes that repository and the storage service, and the statistics notifier asks
 * the user notifier for its value when made.
 */
#include "app/features/profile/application/user_providers.h"

#include "app/core/network/network_providers.h"
#include "app/features/auth/application/auth_providers.h"
#include "platform/state/provider_scope.h"

namespace bw {

const platform::Provider<UserRepository> userRepositoryProvider(
    [](platform::Ref& ref) -> std::shared_ptr<UserRepository> {
        return std::make_shared<UserRepositoryImpl>(
            UserService(ref.readShared(httpClientProvider), ref.read(baseUrlProvider)));
    },
    QStringLiteral("userRepository"));

// The current user's value is not used here; watching it ties this notifier to it, so a change of
// user leads to a new notifier that reads the row afresh.
const platform::Provider<UserNotifier> userProvider(
    [](platform::Ref& ref) {
        (void)ref.watch(currentUserProvider);
        return std::make_shared<UserNotifier>(ref.watchShared(userRepositoryProvider),
                                              ref.watchShared(storageServiceProvider));
    },
    QStringLiteral("user"));

const platform::Provider<UserStatisticsNotifier> userStatisticsProvider(
    [](platform::Ref& ref) { return std::make_shared<UserStatisticsNotifier>(ref.watch(userProvider)); },
    QStringLiteral("userStatistics"));

} // namespace bw
