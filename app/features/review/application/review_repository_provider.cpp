/*
 * Creates the review repository with its task and plan services, which share one HTTP client and
 * base address.
 */
#include "app/features/review/application/review_repository_provider.h"

#include <memory>

#include "app/core/network/network_providers.h"
#include "app/features/review/data/plan_api_service.h"
#include "app/features/review/data/review_repository_impl.h"
#include "app/features/review/data/task_api_service.h"
#include "app/core/network/sync_check_service.h"
#include "platform/state/provider_scope.h"

namespace bw {

const platform::Provider<ReviewRepositoryImpl> reviewRepositoryProvider(
    [](platform::Ref& ref) {
        // Watched, so a new client or address produces a new repository with new services.
        const auto client = ref.watchShared(httpClientProvider);
        const QString baseUrl = ref.watch(baseUrlProvider);
        // Only read, so a change of this service causes no rebuild. The lambda below keeps the
        // instance alive and asks it anew at each call.
        const auto syncCheck = ref.readShared(syncCheckServiceProvider);
        return std::make_shared<ReviewRepositoryImpl>(
            std::make_shared<TaskApiService>(client, baseUrl), std::make_shared<PlanApiService>(client, baseUrl),
            ReviewRepositoryOptions{.canSync = [syncCheck] { return syncCheck->canSync(); }});
    },
    QStringLiteral("reviewRepositoryProvider"));

} // namespace bw
