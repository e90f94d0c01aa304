/*
 * Shows the retention controller's value as observable state for the settings page. The
 * constructor and reset() leave the controller calls to runThen and set the state in its
 * callbacks, while save() changes controller and state first and defers only the store write.
 */
#include "app/features/algorithm/application/fsrs7_retention_notifier.h"

#include "app/features/algorithm/application/fsrs7_retention_controller.h"
#include "app/features/algorithm/domain/fsrs7_retention_bounds.h"
#include "platform/state/run_then.h"

namespace bw {

Fsrs7RetentionNotifier::Fsrs7RetentionNotifier(QObject* parent)
    : StateNotifier(Fsrs7RetentionState{}, parent)
{
    platform::runThen(
        this,
        [] {
            auto& controller = Fsrs7RetentionController::instance();
            controller.load();
            return controller.desiredRetention();
        },
        [this](double value) {
            setState({value, false});
        },
        [this](const AppException&) {
            // A failed load still ends the loading state and keeps the value shown so far.
            setState({state().desiredRetention, false});
        });
}

void Fsrs7RetentionNotifier::save(double value)
{
    // The controller takes the value here, in call order; only the store write waits for the pool.
    const auto change = Fsrs7RetentionController::instance().change(value);
    // The state takes the clamped value from the change, not the argument, so it shows the number
    // that will be stored.
    setState(state().copyWith(change.value));
    platform::runThen(
        this, [change] { Fsrs7RetentionController::instance().store(change); }, [] {},
        [this](const AppException& e) { emit saveFailed(e.message()); });
}

void Fsrs7RetentionNotifier::reset()
{
    // Unlike in save(), the whole reset is deferred, so the state turns to the default only after
    // the store write has succeeded.
    platform::runThen(
        this, [] { Fsrs7RetentionController::instance().reset(); },
        [this] { setState(state().copyWith(fsrs7DefaultRetention)); },
        [this](const AppException& e) { emit saveFailed(e.message()); });
}

const platform::Provider<Fsrs7RetentionNotifier> fsrs7RetentionProvider(
    [](platform::Ref&) { return std::make_shared<Fsrs7RetentionNotifier>(); },
    QStringLiteral("fsrs7RetentionProvider"));

} // namespace bw
