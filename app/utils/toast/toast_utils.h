#pragma once

#include <QPointer>
#include <QString>

class QWidget;

namespace bw {

class ToastWidget;

// One transient message at a time over the whole window of the context widget.
class ToastUtils
{
public:
    ToastUtils() = delete;

    static constexpr int defaultDurationMs = 1500;
    static constexpr int loadingDurationMs = 5000; // no effect: a loading toast has no timer
    // An error stays until it is clicked away, or at least as long as reading
    // its message takes: a short one this long, a longer one longer.
    static constexpr int errorMinimumMs = 4000;
    static constexpr int errorMaximumMs = 12'000;

    // icon: "success", "error", "info", "loading", "none" (no icon and no
    // gap), or any other text (no icon). The message is plain text. The
    // toast's timer hides that toast only, never a later one; an error is
    // given at least the time its message takes to read.
    static void showToast(QWidget* context, const QString& message, int durationMs = defaultDurationMs,
                          const QString& icon = QStringLiteral("success"), bool mask = false);
    static void showSuccess(QWidget* context, const QString& message);
    static void showError(QWidget* context, const QString& message);
    static void showLoading(QWidget* context, const QString& message);
    static void showInfo(QWidget* context, const QString& message);
    // Removes the current toast, whatever its kind.
    static void hideLoading();

    // The toast on screen, or null.
    [[nodiscard]] static ToastWidget* current();
    // How long an error toast with this message stays.
    [[nodiscard]] static int errorDurationMs(const QString& message);
};

} // namespace bw
