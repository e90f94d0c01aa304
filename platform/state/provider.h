#pragma once

#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include <QString>

#include "platform/state/state_notifier.h"

namespace bw::platform {

class Ref;

enum class Disposal { keepAlive, autoDispose };

// A provider is a definition, usually a global constant: how to build one
// value the first time a scope reads it. The value itself lives in the scope.
class ProviderBase
{
public:
    virtual ~ProviderBase() = default;
    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] Disposal disposal() const { return m_disposal; }

protected:
    ProviderBase(QString name, Disposal disposal)
        : m_name(std::move(name))
        , m_disposal(disposal)
    {
    }
    ProviderBase(const ProviderBase&) = delete;
    ProviderBase& operator=(const ProviderBase&) = delete;

private:
    QString m_name;
    Disposal m_disposal;
};

template <typename T>
class Provider final : public ProviderBase
{
public:
    using ValueType = T;
    using Create = std::function<std::shared_ptr<T>(Ref&)>;

    explicit Provider(Create create, QString name = {}, Disposal disposal = Disposal::keepAlive)
        : ProviderBase(std::move(name), disposal)
        , m_create(std::move(create))
    {
    }

    [[nodiscard]] const Create& create() const { return m_create; }

private:
    Create m_create;
};

// A simple value that screens set and watch (an index, a counter, the current user).
template <typename T>
using StateProvider = Provider<StateHolder<T>>;

template <typename T>
[[nodiscard]] typename StateProvider<T>::Create initialState(std::function<T(Ref&)> initial)
{
    return [initial = std::move(initial)](Ref& ref) { return std::make_shared<StateHolder<T>>(initial(ref)); };
}

template <typename T>
[[nodiscard]] typename StateProvider<T>::Create initialState(T value)
{
    return [value = std::move(value)](Ref&) { return std::make_shared<StateHolder<T>>(value); };
}

// One provider per argument, made on first use and kept, so that the same
// argument always names the same provider.
template <typename T, typename Arg>
class ProviderFamily final
{
public:
    using Create = std::function<std::shared_ptr<T>(Ref&, const Arg&)>;

    explicit ProviderFamily(Create create, QString name = {}, Disposal disposal = Disposal::keepAlive)
        : m_create(std::move(create))
        , m_name(std::move(name))
        , m_disposal(disposal)
    {
    }
    ProviderFamily(const ProviderFamily&) = delete;
    ProviderFamily& operator=(const ProviderFamily&) = delete;

    // UI thread only, like every scope operation.
    [[nodiscard]] const Provider<T>& operator()(const Arg& arg) const
    {
        auto it = m_members.find(arg);
        if (it == m_members.end()) {
            auto create = [c = m_create, arg](Ref& ref) { return c(ref, arg); };
            it = m_members.emplace(arg, std::make_unique<Provider<T>>(std::move(create), m_name, m_disposal)).first;
        }
        return *it->second;
    }

private:
    Create m_create;
    QString m_name;
    Disposal m_disposal;
    mutable std::map<Arg, std::unique_ptr<Provider<T>>> m_members;
};

} // namespace bw::platform
