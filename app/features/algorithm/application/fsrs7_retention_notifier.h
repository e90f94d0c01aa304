#pragma once

#include <QString>

#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

struct Fsrs7RetentionState
{
    double desiredRetention = 0.9;
    bool isLoading = true;

    // Replaces the retention and keeps isLoading.
    [[nodiscard]] Fsrs7RetentionState copyWith(double retention) const { return {retention, isLoading}; }
    bool operator==(const Fsrs7RetentionState&) const = default;
};

// The settings page's view of the desired retention. The state follows the
// slider at once; the store is written on the worker pool afterwards.
class Fsrs7RetentionNotifier final : public platform::StateNotifier<Fsrs7RetentionState>
{
    Q_OBJECT
public:
    // Starts loading the stored value without waiting.
    explicit Fsrs7RetentionNotifier(QObject* parent = nullptr);

    void save(double value);
    void reset();

signals:
    // Storing the value failed; the message says why.
    void saveFailed(const QString& message);
};

extern const platform::Provider<Fsrs7RetentionNotifier> fsrs7RetentionProvider;

} // namespace bw
