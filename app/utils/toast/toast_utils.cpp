#include "app/utils/toast/toast_utils.h"

#include <algorithm>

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
        // A child widget going has its whole rectangle painted again, and
        // a toast spans the window for the box it shows: let go of the rest.
        s.entry->setGeometry(QRect());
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
    const bool isError = icon == u"error"_s;
    if (isError && durationMs > 0)
        durationMs = std::max(durationMs, errorDurationMs(message));
    auto* entry = new ToastWidget(message, icon, mask, context->window());
    s.entry = entry;
    s.isShowing = true;
    if (icon != u"loading"_s && durationMs > 0)
        entry->expireAfter(durationMs);
    // Only this toast goes: an earlier toast's timer or click never takes
    // down the one that replaced it before it could be read.
    QObject::connect(entry, &ToastWidget::expired, entry, [entry] {
        if (instance().entry == entry)
            hide();
    });
    entry->show();
    entry->raise();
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

int ToastUtils::errorDurationMs(const QString& message)
{
    // About seven characters a second, with a second to notice the toast.
    constexpr int noticeMs = 1000;
    constexpr int perCharacterMs = 140;
    const qsizetype reading = noticeMs + message.size() * qsizetype(perCharacterMs);
    return int(std::clamp<qsizetype>(reading, errorMinimumMs, errorMaximumMs));
}

ToastWidget* ToastUtils::current()
{
    const ToastState& s = instance();
    return s.isShowing ? s.entry.data() : nullptr;
}

} // namespace bw
