/*
 * Checks how a ProviderScope builds, shares, rebuilds and discards values. The providers are
 * file-level constants, but the instances belong to a scope, so each test starts fresh by making
 * its own. The two counters are globals that outlive a test and must be zeroed by a test that
 * counts. Since userServiceProvider watches currentUserProvider, a change of user disposes the
 * built service, calls its watchers and leads to a second build. Auto-disposal takes effect only
 * once queued events have run, which is what flushDeferred is for.
 */
#include <memory>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include "platform/state/provider.h"
#include "platform/state/provider_scope.h"
#include "platform/state/state_notifier.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using namespace bw::platform;

namespace {

struct Counter
{
    int created = 0;
    int disposed = 0;
};

struct Service
{
    QString user;
};

struct ToggleState
{
    bool isOn = false;
    // Tells apart states with the same isOn: two flips end in {false, 2}, which differs from the
    // initial {false, 0}.
    int flips = 0;
    bool operator==(const ToggleState&) const = default;
};

class ToggleNotifier final : public StateNotifier<ToggleState>
{
public:
    ToggleNotifier()
        : StateNotifier(ToggleState{})
    {
    }
    void flip() { setState({.isOn = !state().isOn, .flips = state().flips + 1}); }
    void setSame() { setState(state()); }
};

Counter g_serviceCounter;

const StateProvider<QString> currentUserProvider(initialState(u"guest_1"_s));
const Provider<Service> userServiceProvider(
    [](Ref& ref) {
        ++g_serviceCounter.created;
        ref.onDispose([] { ++g_serviceCounter.disposed; });
        // The watch is what ties the service to the user; a plain copy of the name would stay at
        // "guest_1" after a sign-in.
        return std::make_shared<Service>(Service{ref.watch(currentUserProvider).state()});
    },
    u"userService"_s);
const Provider<ToggleNotifier> toggleProvider([](Ref&) { return std::make_shared<ToggleNotifier>(); });

Counter g_familyCounter;
const ProviderFamily<Service, QString> folderProvider(
    [](Ref& ref, const QString& parentId) {
        ++g_familyCounter.created;
        ref.onDispose([] { ++g_familyCounter.disposed; });
        return std::make_shared<Service>(Service{parentId});
    },
    u"folder"_s, Disposal::autoDispose);

// Runs what was posted to this thread, so that a pending auto-disposal happens before the next
// check.
void flushDeferred()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(ProviderScope, BuildsLazilyOnceAndRebuildsWhatWatchedAChangedValue)
{
    g_serviceCounter = {};
    ProviderScope scope;
    EXPECT_FALSE(scope.contains(userServiceProvider));
    EXPECT_EQ(scope.read(userServiceProvider).user, u"guest_1"_s);
    EXPECT_EQ(&scope.read(userServiceProvider), &scope.read(userServiceProvider));
    EXPECT_EQ(g_serviceCounter.created, 1);

    QObject screen;
    int rebuilds = 0;
    scope.watch(userServiceProvider, &screen, [&] { ++rebuilds; });

    // Disposal and the watcher's callback both happen inside setState: they are checked before
    // anything reads the service again.
    scope.read(currentUserProvider).setState(u"u1"_s); // sign-in changes the user
    EXPECT_EQ(g_serviceCounter.disposed, 1);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(scope.read(userServiceProvider).user, u"u1"_s);
    // Counted after the read, so the test leaves open whether the second build ran during setState
    // or at the read.
    EXPECT_EQ(g_serviceCounter.created, 2);

    scope.read(currentUserProvider).setState(u"u1"_s); // same value: nothing happens
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(g_serviceCounter.created, 2);
}

TEST(ProviderScope, OverridesReplaceTheDefinitionInThatScopeOnly)
{
    g_serviceCounter = {};
    ProviderScope testScope;
    testScope.overrideWithValue(userServiceProvider, std::make_shared<Service>(Service{u"fake"_s}));
    testScope.overrideWith(currentUserProvider, initialState(u"u9"_s));
    EXPECT_EQ(testScope.read(userServiceProvider).user, u"fake"_s);
    EXPECT_EQ(testScope.read(currentUserProvider).state(), u"u9"_s);
    // Neither read ran the builder: the given value stands in for it.
    EXPECT_EQ(g_serviceCounter.created, 0);

    // Reads the same provider constants as testScope, yet gets the defaults, so an override is
    // kept in its scope and not in the provider.
    ProviderScope plain;
    EXPECT_EQ(plain.read(userServiceProvider).user, u"guest_1"_s);
    EXPECT_EQ(plain.read(currentUserProvider).state(), u"guest_1"_s);
}

TEST(ProviderScope, ListenGetsPreviousAndNextUntilItsContextDies)
{
    ProviderScope scope;
    std::vector<std::pair<ToggleState, ToggleState>> seen;
    auto screen = std::make_unique<QObject>();
    scope.listen(toggleProvider, screen.get(),
                 [&](const ToggleState& prev, const ToggleState& next) { seen.emplace_back(prev, next); });

    scope.read(toggleProvider).flip();
    scope.read(toggleProvider).setSame(); // an equal record is not published
    scope.read(toggleProvider).flip();
    // Three calls but two entries: {false, 0} to {true, 1}, then on to {false, 2}.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, (ToggleState{false, 0}));
    EXPECT_EQ(seen[0].second, (ToggleState{true, 1}));
    EXPECT_EQ(seen[1].second, (ToggleState{false, 2}));

    // The listener is bound to the screen's life; the flip after this would otherwise add a third
    // entry.
    screen.reset();
    scope.read(toggleProvider).flip();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ProviderScope, FamilyMembersAreKeyedAndAutoDisposedWhenNobodyWatches)
{
    g_familyCounter = {};
    ProviderScope scope;
    // Equal keys must give the same provider object, or each call would name a new member.
    EXPECT_EQ(&folderProvider(u"a"_s), &folderProvider(u"a"_s));
    EXPECT_NE(&folderProvider(u"a"_s), &folderProvider(u"b"_s));

    auto screen = std::make_unique<QObject>();
    // Does two things: returns the value and registers the screen as the watcher that keeps it
    // alive.
    EXPECT_EQ(scope.watch(folderProvider(u"a"_s), screen.get(), [] {}).user, u"a"_s);
    flushDeferred();
    EXPECT_TRUE(scope.contains(folderProvider(u"a"_s))); // watched: kept

    screen.reset();
    flushDeferred();
    EXPECT_FALSE(scope.contains(folderProvider(u"a"_s)));
    EXPECT_EQ(g_familyCounter.disposed, 1);

    (void)scope.read(folderProvider(u"b"_s)); // read only: gone after the turn
    flushDeferred();
    EXPECT_FALSE(scope.contains(folderProvider(u"b"_s)));
}

TEST(ProviderScope, WidgetsFindTheNearestAttachedScope)
{
    ProviderScope process;
    // Held as a plain pointer to a local, so it has to be cleared before this test returns.
    ProviderScope::setProcessScope(&process);
    QObject window;
    QObject page(&window);
    QObject stray;
    {
        ProviderScope local;
        local.attachTo(&window);
        // The page has no scope of its own and finds the one on its parent; the stray object has
        // no parent and falls back to the process scope.
        EXPECT_EQ(&ProviderScope::of(&page), &local);
        EXPECT_EQ(&ProviderScope::of(&stray), &process);
    }
    EXPECT_EQ(&ProviderScope::of(&page), &process); // the local scope is gone
    ProviderScope::setProcessScope(nullptr);
}
