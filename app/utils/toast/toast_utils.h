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

    // icon: "success", "error", "info", "loading", "none" (no icon and no
    // gap), or any other text (no icon). The message is plain text.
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
};

} // namespace bw
