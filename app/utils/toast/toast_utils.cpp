#include "app/utils/toast/toast_utils.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "app/utils/toast/toast_widget.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// The process-wide toast state; UI thread only.
struct ToastState
{
    QPointer<ToastWidget> entry;
    bool isShowing = false;
};

ToastState& instance()
{
    static ToastState state;
    return state;
}

void hide()
{
    ToastState& s = instance();
    if (s.isShowing && s.entry) {
        s.entry->hide();
        s.entry->deleteLater();
    }
    s.entry = nullptr;
    s.isShowing = false;
}

} // namespace

void ToastUtils::showToast(QWidget* context, const QString& message, int durationMs, const QString& icon, bool mask)
{
    Q_ASSERT_X(context != nullptr, "ToastUtils", "a toast needs a widget of the window");
    hide();
    ToastState& s = instance();
    s.entry = new ToastWidget(message, icon, mask, context->window());
    s.entry->show();
    s.entry->raise();
    s.isShowing = true;
    // Not cancelled by a later toast: when it fires it hides whatever toast is
    // current then, as the timing of these notices has always been.
    if (icon != u"loading"_s && durationMs > 0)
        QTimer::singleShot(durationMs, QCoreApplication::instance(), [] { hide(); });
}

void ToastUtils::showSuccess(QWidget* context, const QString& message)
{
    showToast(context, message, defaultDurationMs, u"success"_s, false);
}

void ToastUtils::showError(QWidget* context, const QString& message)
{
    showToast(context, message, defaultDurationMs, u"error"_s, false);
}

void ToastUtils::showInfo(QWidget* context, const QString& message)
{
    showToast(context, message, defaultDurationMs, u"info"_s, false);
}

void ToastUtils::showLoading(QWidget* context, const QString& message)
{
    showToast(context, message, loadingDurationMs, u"loading"_s, true);
}

void ToastUtils::hideLoading()
{
    hide();
}

ToastWidget* ToastUtils::current()
{
    const ToastState& s = instance();
    return s.isShowing ? s.entry.data() : nullptr;
}

} // namespace bw
