#include "app/features/app_update/application/app_version_providers.h"

#include <memory>

#include "app/core/network/network_providers.h"
#include "app/features/app_update/data/app_version_api.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"

namespace bw {

const platform::Provider<AppVersionNotifier> appVersionProvider(
    [](platform::Ref& ref) {
        auto client = ref.watchShared(httpClientProvider);
        (void)ref.watch(baseUrlProvider); // the client carries it
        auto storage = ref.watchShared(storageServiceProvider);
        return std::make_shared<AppVersionNotifier>(
            std::make_shared<AppVersionApi>(std::move(client)), std::move(storage), &AppVersion::current,
            AppVersionNotifier::Clock{}, UpdatePlatform::system(ref.read(platform::hostChannelsProvider)));
    },
    QStringLiteral("appVersion"));

} // namespace bw
