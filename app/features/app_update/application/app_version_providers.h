#pragma once

#include "app/features/app_update/application/app_version_notifier.h"
#include "platform/state/provider.h"

namespace bw {

// The process-wide update check over the shared service client and the
// settings store; created at its first read, when it starts loading the
// ignored version and the running version.
extern const platform::Provider<AppVersionNotifier> appVersionProvider;

} // namespace bw
