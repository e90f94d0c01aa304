/*
 * Shows the state held by syncProvider as a coloured dot, a label and a tooltip. The constructor
 * sets up two paths: a watch that calls refresh() to restate the current state, and a listen that
 * compares the states before and after to catch the end of a cycle. SyncIndicator knows nothing of
 * syncing: it paints what setState() last gave it and emits clicked() only while marked clickable.
 * A click goes to handleManualSync(), which checks authProvider before it starts a sync.
 */
#include "app/features/shell/presentation/desktop_status_bar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/components/key_hint.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/shell/presentation/shell_texts.h"
#include "app/features/sync/application/sync_notifier.h"
#include "app/features/sync/application/sync_providers.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/plain_label.h"
#include "platform/ui/tool_tip.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// sizeHint() and paintEvent() both use these two, so the label starts at 8 + 8 = 16 in each.
constexpr int dotSize = 8;
constexpr int dotGap = 8;
const QColor green = QColor::fromRgba(0xFF30A46C);
const QColor blue = QColor::fromRgba(0xFF60A5FA);
const QColor red = QColor::fromRgba(0xFFEF4444);
const QColor amber = QColor::fromRgba(0xFFF59E0B);

} // namespace

SyncIndicator::SyncIndicator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"syncIndicator"_s);
    platform::ToolTip::attach(this, QString(), platform::ToolTip::defaultDelayMs);
}

void SyncIndicator::setState(const QColor& dot, const QString& label, const QString& toolTip, bool clickable)
{
    m_dot = dot;
    m_label = label;
    m_clickable = clickable;
    // The label is painted: screen readers (and the bundle walk) read it here.
    setAccessibleName(label);
    setAccessibleDescription(toolTip);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    platform::ToolTip::setText(this, toolTip);
    // The hinted width follows the label, so the layout must ask for it again; update() alone
    // would repaint inside the old width.
    updateGeometry();
    update();
}

// Measures with the 12 px font that paintEvent() sets. A label 50 wide gives 8 + 8 + 50 + 4 = 70.
QSize SyncIndicator::sizeHint() const
{
    QFont f = font();
    f.setPixelSize(12);
    return QSize(dotSize + dotGap + QFontMetrics(f).horizontalAdvance(m_label) + 4, 24);
}

void SyncIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(dotSize / 2.0, height() / 2.0);
    QRadialGradient glow(c, dotSize * 1.2);
    QColor halo = m_dot;
    halo.setAlpha(110);
    glow.setColorAt(0, halo);
    // The same colour at alpha 0, so the halo keeps its hue while it fades out.
    halo.setAlpha(0);
    glow.setColorAt(1, halo);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, dotSize * 1.2, dotSize * 1.2);
    p.setBrush(m_dot);
    p.drawEllipse(c, dotSize / 2.0, dotSize / 2.0);
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(0xcb, 0xd5, 0xe1));
    p.drawText(QRect(dotSize + dotGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

void SyncIndicator::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget that took the press keeps the mouse until the release, so letting go outside the
    // indicator cancels the click.
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

DesktopStatusBar::DesktopStatusBar(QWidget* parent)
    : QWidget(parent)
    , m_indicator(new SyncIndicator(this))
{
    setObjectName(u"desktopStatusBar"_s);
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(16);
    row->addWidget(m_indicator);
    row->addStretch();
    row->addWidget(new KeyHint(u"Ctrl K"_s, u"搜索"_s, this));
    row->addWidget(new KeyHint(u"Ctrl N"_s, u"新建"_s, this));
    row->addWidget(new KeyHint(u"Space"_s, u"显示答案"_s, this));
    connect(m_indicator, &SyncIndicator::clicked, this, &DesktopStatusBar::handleManualSync);
    platform::ProviderScope::of(this).watch(syncProvider, this, [this] { refresh(); });
    tellOfReplacedEdits();
    refresh();
}

void DesktopStatusBar::tellOfReplacedEdits()
{
    // Once, as the cycle ends: the count is cleared with the next state. An
    // edit of the user's is gone, so it is told as an error and stays as long.
    platform::ProviderScope::of(this).listen(syncProvider, this, [this](const SyncState& before, const SyncState& now) {
        // Only the step out of syncing counts: syncing to success with 2 replaced edits shows the
        // toast, success to success with 2 does not.
        if (before.status == SyncStatus::syncing && now.status != SyncStatus::syncing && now.replacedLocalEdits > 0)
            ToastUtils::showError(this, shellText::localEditsReplaced);
    });
}

// Reads the whole state afresh instead of relying on what changed, so it can run at any time, the
// constructor included.
void DesktopStatusBar::refresh()
{
    const SyncState& s = platform::ProviderScope::of(this).read(syncProvider).state();
    switch (s.status) {
    case SyncStatus::idle:
    case SyncStatus::success:
        // Synced only when nothing waits: a change the service did not take stays in the journal.
        if (s.pendingCount > 0)
            m_indicator->setState(amber, shellText::pendingSync.arg(s.pendingCount), shellText::syncNowHint, true);
        else
            m_indicator->setState(green, shellText::synced, shellText::syncNowHint, true);
        break;
    case SyncStatus::syncing:
        // Not clickable, so a click cannot ask for another sync during this one.
        m_indicator->setState(blue, shellText::syncing, shellText::syncingHint, false);
        break;
    case SyncStatus::error: {
        // A missing error and an empty one are treated alike: both show the retry hint instead of
        // a bare prefix.
        const QString error = s.lastError.value_or(QString());
        m_indicator->setState(red, shellText::syncFailed,
                              error.isEmpty() ? shellText::syncRetryHint : shellText::syncFailedPrefix + error, true);
        break;
    }
    }
}

// Sign-in is read at the moment of the click. A guest gets only the toast; smartSync() is not
// called.
void DesktopStatusBar::handleManualSync()
{
    platform::ProviderScope& scope = platform::ProviderScope::of(this);
    if (scope.read(authProvider).state().isAuthenticated())
        scope.read(syncProvider).smartSync();
    else
        ToastUtils::showToast(this, shellText::signInForSync, ToastUtils::defaultDurationMs, u"none"_s);
}

void DesktopStatusBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), QColor(255, 255, 255, 15));
}

} // namespace bw
