#pragma once

// The provider container: one scope owns every value a provider builds.
//
//   // a definition, usually a constant beside the type it builds
//   inline const Provider<FolderRepository> folderRepositoryProvider(
//       [](Ref& ref) { return std::make_shared<FolderRepository>(ref.readShared(databaseProvider)); });
//   inline const StateProvider<int> desktopNavIndexProvider(initialState(0));
//   inline const ProviderFamily<FolderListNotifier, QString> folderListProvider(
//       [](Ref&, const QString& parentId) { return std::make_shared<FolderListNotifier>(parentId); },
//       u"folderList"_s, Disposal::autoDispose);
//
//   ProviderScope& scope = ProviderScope::of(this);                 // nearest scope of a widget
//   auto& nav = scope.watch(desktopNavIndexProvider, this, [this] { rebuild(); });
//   nav.setState(2);                                                // watchers are told
//   scope.listen(authProvider, this, [](const AuthState& prev, const AuthState& next) { ... });
//   scope.read(folderListProvider(parentId)).load();
//
// A value built with ref.watch(other) is disposed when `other` changes (its
// notifier publishes a new state, or it is rebuilt) and is built again on the
// next read. Subscriptions end with their context object. Tests make their own
// scope and replace providers with overrideWith / overrideWithValue before the
// first read. Everything here runs on the UI thread.

#include <cstdint>
#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse <concepts>
#include <concepts>
#endif
#include <functional>
#include <memory>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>

#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw::platform {

class ProviderScope;

// What a provider's create function gets: reads of other providers, with
// watch recording a dependency, and clean-up hooks.
class Ref
{
public:
    template <typename T>
    T& watch(const Provider<T>& provider)
    {
        return *watchShared(provider);
    }
    template <typename T>
    T& read(const Provider<T>& provider);
    template <typename T>
    std::shared_ptr<T> watchShared(const Provider<T>& provider);
    template <typename T>
    std::shared_ptr<T> readShared(const Provider<T>& provider);

    // Runs when the value is disposed (rebuild, auto-dispose or scope end).
    void onDispose(std::function<void()> fn);
    [[nodiscard]] ProviderScope& scope() const { return m_scope; }

private:
    friend class ProviderScope;
    Ref(ProviderScope& scope, const ProviderBase* self)
        : m_scope(scope)
        , m_self(self)
    {
    }

    ProviderScope& m_scope;
    const ProviderBase* m_self;
};

class ProviderScope final : public QObject
{
    Q_OBJECT
public:
    explicit ProviderScope(QObject* parent = nullptr);
    ~ProviderScope() override;

    template <typename T>
    void overrideWith(const Provider<T>& provider, typename Provider<T>::Create create)
    {
        setOverride(&provider, [create = std::move(create)](Ref& ref) { return erase<T>(create(ref)); });
    }
    template <typename T>
    void overrideWithValue(const Provider<T>& provider, std::shared_ptr<T> value)
    {
        setOverride(&provider, [value = std::move(value)](Ref&) { return erase<T>(value); });
    }

    template <typename T>
    T& read(const Provider<T>& provider)
    {
        return *readShared(provider);
    }
    template <typename T>
    std::shared_ptr<T> readShared(const Provider<T>& provider)
    {
        auto create = [&provider](Ref& ref) { return erase<T>(provider.create()(ref)); };
        return std::static_pointer_cast<T>(obtain(&provider, create));
    }

    // Reads the value and calls onChange (no arguments) whenever it changes or
    // is rebuilt, while context lives. onChange reads the new value itself.
    template <typename T, typename Fn>
    T& watch(const Provider<T>& provider, QObject* context, Fn onChange)
    {
        T& value = read(provider);
        subscribe(&provider, context, std::function<void()>(std::move(onChange)));
        return value;
    }

    // For notifiers: calls fn(previous, next) with the state records on every
    // change (a rebuild counts: the old value's last state against the new one's).
    template <typename T, typename Fn>
    void listen(const Provider<T>& provider, QObject* context, Fn fn)
    {
        static_assert(std::is_base_of_v<StateNotifierBase, T>, "listen needs a notifier provider");
        using State = typename T::StateType;
        auto last = std::make_shared<State>(read(provider).state());
        subscribe(&provider, context, [this, &provider, last, fn = std::move(fn)]() mutable {
            State previous = *last;
            *last = read(provider).state();
            if constexpr (std::equality_comparable<State>) {
                if (previous == *last)
                    return;
            }
            fn(previous, *last);
        });
    }

    // Disposes the value; the next read builds it again.
    void invalidate(const ProviderBase& provider);
    [[nodiscard]] bool contains(const ProviderBase& provider) const { return m_entries.contains(&provider); }

    // Objects below root (widgets of a test, a window) find this scope with of().
    void attachTo(QObject* root);
    // The nearest scope attached to obj or one of its parents, else the process scope.
    [[nodiscard]] static ProviderScope& of(const QObject* obj);
    static void setProcessScope(ProviderScope* scope);

private:
    friend class Ref;

    struct Erased
    {
        std::shared_ptr<void> value;
        StateNotifierBase* notifier = nullptr;
    };
    using ErasedCreate = std::function<Erased(Ref&)>;

    template <typename T>
    static Erased erase(std::shared_ptr<T> value)
    {
        Erased e;
        if constexpr (std::is_base_of_v<StateNotifierBase, T>)
            e.notifier = value.get();
        e.value = std::move(value);
        return e;
    }

    struct Entry
    {
        Erased value;
        std::unique_ptr<Ref> ref;
        std::vector<std::function<void()>> disposers;
        std::set<const ProviderBase*> dependencies;
        std::set<const ProviderBase*> dependents;
        QMetaObject::Connection notifierConnection;
        std::uint64_t order = 0;
    };

    struct Subscription
    {
        std::uint64_t id = 0;
        QPointer<QObject> context;
        std::function<void()> onChange;
    };

    std::shared_ptr<void> obtain(const ProviderBase* provider, const ErasedCreate& create);
    void setOverride(const ProviderBase* provider, ErasedCreate create);
    void addDependency(const ProviderBase* dependent, const ProviderBase* dependency);
    void addDisposer(const ProviderBase* provider, std::function<void()> fn);
    void subscribe(const ProviderBase* provider, QObject* context, std::function<void()> onChange);
    void unsubscribe(const ProviderBase* provider, std::uint64_t id);
    void changed(const ProviderBase* provider);
    void dispose(const ProviderBase* provider, std::vector<const ProviderBase*>& disposedOut);
    void scheduleAutoDispose(const ProviderBase* provider);

    std::unordered_map<const ProviderBase*, ErasedCreate> m_overrides;
    std::unordered_map<const ProviderBase*, std::unique_ptr<Entry>> m_entries;
    std::unordered_map<const ProviderBase*, std::vector<Subscription>> m_subscriptions;
    std::set<const ProviderBase*> m_building;
    std::uint64_t m_nextOrder = 0;
    std::uint64_t m_nextSubscription = 0;
};

template <typename T>
std::shared_ptr<T> Ref::watchShared(const Provider<T>& provider)
{
    auto value = m_scope.readShared(provider);
    m_scope.addDependency(m_self, &provider);
    return value;
}

template <typename T>
std::shared_ptr<T> Ref::readShared(const Provider<T>& provider)
{
    return m_scope.readShared(provider);
}

template <typename T>
T& Ref::read(const Provider<T>& provider)
{
    return *readShared(provider);
}

} // namespace bw::platform
