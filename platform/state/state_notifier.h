#pragma once

#ifndef Q_MOC_RUN // moc of Qt 6.4 cannot parse <concepts>
#include <concepts>
#endif
#include <optional>
#include <utility>

#include <QObject>

namespace bw::platform {

// The signal half of every notifier; Q_OBJECT cannot sit on a template.
class StateNotifierBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted after the state record was replaced by a different one.
    void stateChanged();
};

// A holder of one immutable state record. Subclasses build the next record
// (usually with copyWith) and publish it with setState; listeners see the
// record before and after through previousState() and state().
template <typename State>
class StateNotifier : public StateNotifierBase
{
public:
    using StateType = State;

    explicit StateNotifier(State initial, QObject* parent = nullptr)
        : StateNotifierBase(parent)
        , m_state(std::move(initial))
    {
    }

    [[nodiscard]] const State& state() const { return m_state; }
    // The record replaced by the latest setState (the initial one before any).
    [[nodiscard]] const State& previousState() const { return m_previous ? *m_previous : m_state; }

protected:
    void setState(State next)
    {
        if constexpr (std::equality_comparable<State>) {
            if (next == m_state)
                return;
        }
        std::optional<State> older = std::exchange(m_previous, std::exchange(m_state, std::move(next)));
        emit stateChanged();
        if (older)
            release(std::move(*older));
    }

    // Each record the notifier lets go of comes here; a notifier of large
    // records frees them elsewhere than on the UI thread.
    virtual void release(State&& old) { [[maybe_unused]] const State gone = std::move(old); }

    // For the destructor of a notifier that overrides release (this class's
    // destructor cannot reach the override).
    void releaseRecords()
    {
        if (m_previous)
            release(std::move(*std::exchange(m_previous, std::nullopt)));
        release(std::move(m_state));
    }

private:
    State m_state;
    std::optional<State> m_previous;
};

// The notifier behind a StateProvider: a plain value anyone may set.
template <typename T>
class StateHolder final : public StateNotifier<T>
{
public:
    using StateNotifier<T>::StateNotifier;
    using StateNotifier<T>::setState;

    template <typename Fn>
    void update(Fn&& fn)
    {
        setState(fn(this->state()));
    }
};

} // namespace bw::platform
