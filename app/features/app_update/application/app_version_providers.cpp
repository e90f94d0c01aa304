/*
 * Builds the one update notifier from the shared HTTP client, the settings storage and the host's
 * plug-in channels. The default platform is made first and its quit step replaced before the
 * platform is moved into the notifier, so an installer's exit passes through the open edits.
 */
#include "app/features/app_update/application/app_version_providers.h"

#include <memory>

#include <QPointer>

#include "app/core/network/network_providers.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/features/notes/application/open_edits.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"

namespace bw {

const platform::Provider<AppVersionNotifier> appVersionProvider(
    [](platform::Ref& ref) {
        auto client = ref.watchShared(httpClientProvider);
        (void)ref.watch(baseUrlProvider); // the client carries it
        auto storage = ref.watchShared(storageServiceProvider);
        UpdatePlatform platform = UpdatePlatform::system(ref.read(platform::hostChannelsProvider));
        // The installer's quit takes the way out of a close that cannot ask:
        // what is typed is stored first.
        platform.quit = [scope = QPointer<platform::ProviderScope>(&ref.scope())] {
            // The guarded pointer turns null when the scope is destroyed, and quit then does
            // nothing instead of reaching into a dead scope.
            if (scope)
                scope->read(openEditsProvider).leaveAndEndProcess(0);
        };
        // Client, storage and platform are moved, so none of them may be used after this
        // statement.
        return std::make_shared<AppVersionNotifier>(std::make_shared<AppVersionApi>(std::move(client)),
                                                    std::move(storage), &AppVersion::current,
                                                    AppVersionNotifier::Clock{}, std::move(platform));
    },
    QStringLiteral("appVersion"));

} // namespace bw
