/*
 * Checks that connectScopeHooks replaces the empty hooks of a ProviderScope with working ones. An
 * untouched scope shows the empty defaults first. A second, connected scope is then driven through
 * a scripted sync and the shared weight resolver, whose load count tells a cached answer from a
 * fresh read.
 */
#include "app/app/root/scope_hooks.h"

#include <memory>

#include <gtest/gtest.h>

#include "app/core/journal/sync_trigger.h"
#include "app/core/network/network_providers.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/auth/application/fsrs7_cache_clear.h"
#include "app/features/sync/application/sync_providers.h"
#include "platform/state/provider_scope.h"
#include "tests/support/local_database_test.h"
#include "tests/support/shell/shell_fakes.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

class ScopeHooksTest : public test::LocalDatabaseTest
{ };

// The lower rooms' hooks do nothing until the application's scope points
// them upward; each must then reach what serves it.
TEST_F(ScopeHooksTest, PointTheLowerRoomsHooksAtWhatServesThem)
{
    platform::ProviderScope bare;
    EXPECT_FALSE(bare.read(fsrs7CacheClearProvider));
    EXPECT_FALSE(bare.read(signInCleanupProvider).clearUserRows);

    platform::ProviderScope scope;
    connectScopeHooks(scope);
    auto sync = std::make_shared<test::ScriptedSync>();
    // Overridden after the hooks are connected, yet the trigger must still reach this fake, so the
    // hook has to look syncProvider up no earlier than its use.
    scope.overrideWithValue(syncProvider, std::shared_ptr<SyncNotifier>(sync));

    scope.read(syncTriggerProvider)();
    EXPECT_EQ(sync->syncRequests, 1);

    EXPECT_TRUE(scope.read(signInCleanupProvider).clearUserRows);

    // Cached weights are read again after the clear, not before.
    Fsrs7ParamResolver& resolver = Fsrs7ParamResolver::instance();
    (void)resolver.resolveWeights(u"u1"_s, u"plan"_s);
    // Compared as a difference, since the resolver is a shared instance that may already have
    // loaded for others.
    const auto loads = resolver.loadCount();
    (void)resolver.resolveWeights(u"u1"_s, u"plan"_s);
    EXPECT_EQ(resolver.loadCount(), loads);
    const Fsrs7CacheClear& clear = scope.read(fsrs7CacheClearProvider);
    ASSERT_TRUE(clear);
    clear();
    (void)resolver.resolveWeights(u"u1"_s, u"plan"_s);
    EXPECT_EQ(resolver.loadCount(), loads + 1);
}

} // namespace
} // namespace bw
