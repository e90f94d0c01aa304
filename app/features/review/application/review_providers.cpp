/*
 * Builds the review holders and connects them to the rest of the scope. Each holder gets functions
 * that look up the user and repository when called, so a change of either needs no rebuild of the
 * holder. Two links to other features are made here as well: a stored grading raises the user's
 * review count, and a plan load starts a load of the optimizer.
 */
#include <memory>
#include <utility>

#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/profile/application/user_providers.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/application/review_repository_provider.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/features/review/data/review_repository_impl.h"
#include "platform/state/provider_scope.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// The holders live in the scope, so it outlives every read they make.
ReviewStateAccess accessOf(platform::ProviderScope& scope)
{
    // Plain reads inside the functions register no dependency. Watching the user instead would
    // rebuild the holder, and lose its list, on each change.
    return {.currentUserId = [&scope] { return scope.read(currentUserProvider).userId(); },
            .repository =
                [&scope] { return std::shared_ptr<ReviewRepository>(scope.readShared(reviewRepositoryProvider)); }};
}

} // namespace

const platform::Provider<PendingTasksNotifier> pendingTasksProvider(
    [](platform::Ref& ref) { return std::make_shared<PendingTasksNotifier>(accessOf(ref.scope())); },
    u"pendingTasksProvider"_s);

const platform::Provider<ReviewNotifier> reviewProvider(
    [](platform::Ref& ref) {
        platform::ProviderScope& scope = ref.scope();
        return std::make_shared<ReviewNotifier>(accessOf(scope), [&scope](std::function<void()> done) {
            // Looked up for each count, so the review goes to the user holder of that moment.
            UserNotifier& user = scope.read(userProvider);
            // Another sign-in disposes the user holder with this count in flight;
            // the grading is stored all the same, so its caller must still hear back.
            struct Pending
            {
                std::function<void()> done;
                QMetaObject::Connection onUserGone;
            };
            // Shared because both routes to finish hold a copy of it, and because onUserGone is
            // filled in only after finish has captured it.
            auto pending = std::make_shared<Pending>(Pending{std::move(done), {}});
            auto finish = [pending] {
                QObject::disconnect(pending->onUserGone);
                // Emptying done before calling it makes it run at most once. If the count ends
                // while a queued finish is already waiting, that later call finds nothing to run.
                if (auto d = std::exchange(pending->done, {}))
                    d();
            };
            // Queued: the holder goes inside the scope's own clean-up.
            pending->onUserGone = QObject::connect(&user, &QObject::destroyed, &scope, finish, Qt::QueuedConnection);
            user.incrementReviewCount([&scope, finish] {
                // Comes before finish, so a caller that reads the statistics from its callback
                // gets fresh ones.
                scope.invalidate(userStatisticsProvider); // read again by whoever shows it
                finish();
            });
        });
    },
    u"reviewProvider"_s);

const platform::Provider<PlanNotifier> planProvider(
    [](platform::Ref& ref) {
        platform::ProviderScope& scope = ref.scope();
        return std::make_shared<PlanNotifier>(accessOf(scope), [&scope] { scope.read(fsrs7OptimizerProvider).load(); });
    },
    u"planProvider"_s);

const platform::Provider<ReviewTaskGateway> reviewTaskGatewayProvider(
    [](platform::Ref& ref) {
        platform::ProviderScope& scope = ref.scope();
        // accessOf does not fit here: it hands out the ReviewRepository interface, while the
        // gateway's jobs take a ReviewRepositoryImpl.
        return std::make_shared<ReviewTaskGateway>(
            ReviewTaskGateway::Access{.currentUserId = [&scope] { return scope.read(currentUserProvider).userId(); },
                                      .repository = [&scope] { return scope.readShared(reviewRepositoryProvider); }});
    },
    u"reviewTaskGatewayProvider"_s);

} // namespace bw
