/*
 * Builds the set of functions that the start-up sequence calls, each forwarding to a repository,
 * the version notifier or the Qt application. Callers thus depend on plain functions and not on
 * those classes.
 */
#include "app/features/shell/application/splash_services.h"

#include <QCoreApplication>

#include "app/features/app_update/application/app_version_notifier.h"
#include "app/features/app_update/application/app_version_providers.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/auth/data/auth_repository.h"
#include "app/features/review/application/review_repository_provider.h"
#include "app/features/review/data/review_repository_impl.h"
#include "platform/state/provider_scope.h"

using namespace Qt::StringLiterals;

namespace bw {

const platform::Provider<SplashServices> splashServicesProvider(
    [](platform::Ref& ref) {
        platform::ProviderScope& scope = ref.scope();
        // Resolved once, when the services are built. The functions capture shared pointers, so
        // they keep the repositories alive and need no scope when they run on a worker.
        std::shared_ptr<AuthRepository> auth = scope.readShared(authRepositoryProvider);
        SplashServices s;
        s.readConsentVersion = [auth] { return auth->getPrivacyAgreedVersion(); };
        s.saveConsentVersion = [auth](const QString& v) { auth->savePrivacyAgreedVersion(v); };
        s.readGuestUserId = [auth] { return auth->getGuestUserId(); };
        std::shared_ptr<ReviewRepositoryImpl> review = scope.readShared(reviewRepositoryProvider);
        s.repairNullUserIds = [review](const QString& userId) { review->repairNullUserIds(userId); };
        // Captures the scope by reference, so the scope must outlive these services. The notifier
        // is looked up at the call.
        s.startUpdateCheck = [&scope] { scope.read(appVersionProvider).checkForUpdate(false, false); };
        s.exitProcess = [](int code) { QCoreApplication::exit(code); };
        return std::make_shared<SplashServices>(std::move(s));
    },
    u"splashServices"_s);

} // namespace bw
