/*
 * Builds provider values on demand, keeps one entry per provider address, and disposes values when
 * what they were built from changes. obtain() returns the kept value or runs the override or
 * create function, during which Ref records dependencies and clean-up hooks on the entry. A
 * notifier's stateChanged leads to changed(), which disposes dependents first and then calls
 * subscribers, whose next read builds fresh values. Auto-dispose checks and the release of
 * disposed values wait for the event loop.
 */
#include "platform/state/provider_scope.h"

#include <algorithm>
#include <utility>

#include <QVariant>

namespace bw::platform {

namespace {

constexpr const char* scopeProperty = "bw_provider_scope";
ProviderScope* s_processScope = nullptr; // UI thread only

} // namespace

void Ref::onDispose(std::function<void()> fn)
{
    m_scope.addDisposer(m_self, std::move(fn));
}

ProviderScope::ProviderScope(QObject* parent)
    : QObject(parent)
{
}

ProviderScope::~ProviderScope()
{
    // Otherwise of() would hand out a scope that no longer exists.
    if (s_processScope == this)
        s_processScope = nullptr;
    m_subscriptions.clear();
    // Later values may hold earlier ones, so they go first.
    std::vector<std::pair<std::uint64_t, const ProviderBase*>> order;
    for (const auto& [provider, entry] : m_entries)
        order.emplace_back(entry->order, provider);
    std::sort(order.rbegin(), order.rend());
    for (const auto& item : order) {
        auto it = m_entries.find(item.second);
        if (it == m_entries.end())
            continue;
        std::unique_ptr<Entry> entry = std::move(it->second);
        m_entries.erase(it);
        QObject::disconnect(entry->notifierConnection);
        for (auto d = entry->disposers.rbegin(); d != entry->disposers.rend(); ++d)
            (*d)();
    }
}

std::shared_ptr<void> ProviderScope::obtain(const ProviderBase* provider, const ErasedCreate& create)
{
    if (auto it = m_entries.find(provider); it != m_entries.end())
        return it->second->value.value;

    Q_ASSERT_X(!m_building.contains(provider), "ProviderScope", "provider depends on itself");
    auto entry = std::make_unique<Entry>();
    entry->ref.reset(new Ref(*this, provider));
    entry->order = m_nextOrder++;
    Entry* raw = entry.get();
    // The entry goes in before create runs, because addDependency and addDisposer ignore a
    // provider that has none. Reads inside create may rehash the map, so the code goes on with
    // raw, the entry's heap address, and not with an iterator.
    m_entries.emplace(provider, std::move(entry));

    m_building.insert(provider);
    Erased value;
    try {
        const auto overridden = m_overrides.find(provider);
        value = overridden != m_overrides.end() ? overridden->second(*raw->ref) : create(*raw->ref);
    } catch (...) {
        m_building.erase(provider);
        std::vector<const ProviderBase*> disposed;
        // Runs the hooks registered before the throw and removes the links to dependencies, so the
        // next read starts over.
        dispose(provider, disposed);
        throw;
    }
    m_building.erase(provider);

    raw->value = std::move(value);
    if (raw->value.notifier != nullptr) {
        raw->notifierConnection = connect(raw->value.notifier, &StateNotifierBase::stateChanged, this,
                                          [this, provider] { changed(provider); });
    }
    if (provider->disposal() == Disposal::autoDispose)
        scheduleAutoDispose(provider);
    return raw->value.value;
}

void ProviderScope::setOverride(const ProviderBase* provider, ErasedCreate create)
{
    Q_ASSERT_X(!m_entries.contains(provider), "ProviderScope", "override after the first read");
    m_overrides[provider] = std::move(create);
}

void ProviderScope::addDependency(const ProviderBase* dependent, const ProviderBase* dependency)
{
    auto self = m_entries.find(dependent);
    auto other = m_entries.find(dependency);
    if (self == m_entries.end() || other == m_entries.end())
        return;
    // If A watches B, B's dependents show what to dispose when B changes, and A's dependencies let
    // a disposed A take itself off B's list.
    self->second->dependencies.insert(dependency);
    other->second->dependents.insert(dependent);
}

void ProviderScope::addDisposer(const ProviderBase* provider, std::function<void()> fn)
{
    if (auto it = m_entries.find(provider); it != m_entries.end())
        it->second->disposers.push_back(std::move(fn));
}

void ProviderScope::subscribe(const ProviderBase* provider, QObject* context, std::function<void()> onChange)
{
    Q_ASSERT(context != nullptr);
    // A context may subscribe several times; the id lets each destroyed connection remove just its
    // own subscription.
    const std::uint64_t id = ++m_nextSubscription;
    m_subscriptions[provider].push_back({id, context, std::move(onChange)});
    connect(context, &QObject::destroyed, this, [this, provider, id] { unsubscribe(provider, id); });
}

void ProviderScope::unsubscribe(const ProviderBase* provider, std::uint64_t id)
{
    auto it = m_subscriptions.find(provider);
    if (it == m_subscriptions.end())
        return;
    std::erase_if(it->second, [id](const Subscription& s) { return s.id == id; });
    // The key itself must go, since the auto-dispose check asks only whether it exists.
    if (it->second.empty()) {
        m_subscriptions.erase(it);
        if (provider->disposal() == Disposal::autoDispose)
            scheduleAutoDispose(provider);
    }
}

void ProviderScope::changed(const ProviderBase* provider)
{
    // Values that watched this one are stale: dispose them first, so that
    // every subscriber below reads a consistent picture.
    std::vector<const ProviderBase*> stale;
    if (auto it = m_entries.find(provider); it != m_entries.end()) {
        // dispose() erases each dependent from the set in this entry, which would break a loop
        // over that set, so the loop runs over the moved-out one.
        const std::set<const ProviderBase*> dependents = std::move(it->second->dependents);
        it->second->dependents.clear();
        for (const ProviderBase* dependent : dependents)
            dispose(dependent, stale);
    }
    // If A watches this provider B and C watches A, the list becomes B, A, C. B keeps its value
    // and is listed only so that its subscribers are told, first.
    stale.insert(stale.begin(), provider);
    for (const ProviderBase* p : stale) {
        auto it = m_subscriptions.find(p);
        if (it == m_subscriptions.end())
            continue;
        const std::vector<Subscription> subscribers = it->second; // a callback may subscribe
        for (const Subscription& s : subscribers) {
            // An earlier callback may have deleted this context; the pointer in the copy is then
            // null and the subscription is skipped.
            if (s.context)
                s.onChange();
        }
    }
}

void ProviderScope::dispose(const ProviderBase* provider, std::vector<const ProviderBase*>& disposedOut)
{
    auto it = m_entries.find(provider);
    if (it == m_entries.end())
        return;
    // Taken out before hooks or recursion run: where two paths lead to the same dependent, the
    // second visit finds no entry and returns, and no dependent can alter the set looped over
    // below.
    std::unique_ptr<Entry> entry = std::move(it->second);
    m_entries.erase(it);
    disposedOut.push_back(provider);

    QObject::disconnect(entry->notifierConnection);
    for (const ProviderBase* dependency : entry->dependencies) {
        if (auto dep = m_entries.find(dependency); dep != m_entries.end())
            dep->second->dependents.erase(provider);
    }
    for (auto d = entry->disposers.rbegin(); d != entry->disposers.rend(); ++d)
        (*d)();
    for (const ProviderBase* dependent : entry->dependents)
        dispose(dependent, disposedOut);

    // The value may be the notifier whose signal is being delivered right now,
    // so it is released once control is back in the event loop.
    QMetaObject::invokeMethod(
        this, [value = std::move(entry->value.value)] {}, Qt::QueuedConnection);
}

// Unlike changed(), this drops the provider's own value too. A provider without a value tells
// nobody.
void ProviderScope::invalidate(const ProviderBase& provider)
{
    if (!m_entries.contains(&provider))
        return;
    std::vector<const ProviderBase*> disposed;
    dispose(&provider, disposed);
    for (const ProviderBase* p : disposed) {
        auto it = m_subscriptions.find(p);
        if (it == m_subscriptions.end())
            continue;
        const std::vector<Subscription> subscribers = it->second;
        for (const Subscription& s : subscribers) {
            if (s.context)
                s.onChange();
        }
    }
}

void ProviderScope::scheduleAutoDispose(const ProviderBase* provider)
{
    // Deferred, so a screen that replaces its subscription in one go keeps the value.
    QMetaObject::invokeMethod(
        this,
        [this, provider] {
            auto it = m_entries.find(provider);
            // Judged when the event runs, not when it was queued: a subscription or dependent
            // gained meanwhile keeps the value.
            if (it == m_entries.end() || !it->second->dependents.empty() || m_subscriptions.contains(provider))
                return;
            std::vector<const ProviderBase*> disposed;
            dispose(provider, disposed);
        },
        Qt::QueuedConnection);
}

void ProviderScope::attachTo(QObject* root)
{
    Q_ASSERT(root != nullptr);
    root->setProperty(scopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    QPointer<QObject> guard(root);
    // The property holds a bare pointer, so it is cleared when the scope goes first; with root as
    // context, the connection ends when root goes first.
    connect(this, &QObject::destroyed, root, [guard] {
        if (guard)
            guard->setProperty(scopeProperty, QVariant());
    });
}

ProviderScope& ProviderScope::of(const QObject* obj)
{
    // Starts at obj itself, so its own scope wins over a parent's. A null obj goes straight to the
    // process scope, which must then be set.
    for (const QObject* o = obj; o != nullptr; o = o->parent()) {
        const QVariant v = o->property(scopeProperty);
        if (auto* scope = qobject_cast<ProviderScope*>(v.value<QObject*>()))
            return *scope;
    }
    Q_ASSERT_X(s_processScope != nullptr, "ProviderScope::of", "no scope attached and no process scope");
    return *s_processScope;
}

void ProviderScope::setProcessScope(ProviderScope* scope)
{
    s_processScope = scope;
}

} // namespace bw::platform
