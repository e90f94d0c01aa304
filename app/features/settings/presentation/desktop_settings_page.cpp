/*
 * Builds the settings page once, as soon as it has a parent through which the provider scope can
 * be reached, and connects its cards to the app's notifiers. The constructor, a queued call and a
 * parent change all lead to build(), where the m_scroll guard lets only the first one through.
 * User actions leave the cards through callbacks that look up their notifier at the moment of use,
 * and scope watches bring state changes back. The first Show after building also starts the FSRS-7
 * load, and resizes of the page or its window recompute the column margins.
 */
#include "app/features/settings/presentation/desktop_settings_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/algorithm/application/fsrs7_retention_notifier.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "app/features/app_update/application/app_version_providers.h"
#include "app/features/app_update/application/app_version_notifier.h"
#include "app/utils/logging/app_logger.h"
#include "app/features/settings/presentation/ai_model_section.h"
#include "app/features/settings/presentation/fsrs7_section.h"
#include "app/features/settings/presentation/settings_controls.h"
#include "app/features/settings/presentation/version_section.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// The plan entry: a card that is one big button.
class PlanEntryCard final : public SettingsCard
{
public:
    PlanEntryCard(std::function<void()> action, QWidget* parent)
        : SettingsCard(parent)
        , m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the card when the pointer enters or leaves, which a hover style needs.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (m_action)
            m_action();
    }

private:
    std::function<void()> m_action;
};

// The pixmap is rendered for the parent's pixel ratio at the time of the call, while the label
// keeps the logical size.
QLabel* iconLabel(AppIcon icon, int size, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(AppIcons::pixmap(icon, size, colour, parent->devicePixelRatioF()));
    label->setStyleSheet(u"background: transparent;"_s);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

// The widest breakpoint is tested first, and each one is inclusive: 1280 gives 40, 1279 gives 32
// and 1023 gives 16.
int DesktopSettingsPage::horizontalMargin(int windowWidth)
{
    if (windowWidth >= 1280)
        return 40;
    if (windowWidth >= 1024)
        return 32;
    return 16;
}

DesktopSettingsPage::DesktopSettingsPage(std::function<void()> onOpenPlans, QWidget* parent)
    : QWidget(parent)
    , m_onOpenPlans(std::move(onOpenPlans))
{
    setObjectName(u"desktopSettingsPage"_s);
    // The scope is reached once the page has a parent: the shell adds it to
    // its stack after building it.
    QMetaObject::invokeMethod(
        this, [this] { build(); }, Qt::QueuedConnection);
    // With a parent given here the sections exist when the constructor returns, and the queued
    // call above then ends at the guard in build().
    if (parent)
        build();
}

bool DesktopSettingsPage::event(QEvent* e)
{
    // ParentChange is also sent when the parent is taken away, so the parent is checked before
    // building.
    if (e->type() == QEvent::ParentChange && parentWidget())
        build();
    // A Show before build() is passed over without setting the flag, so a later one can still
    // start the load. The flag is set before the timer is queued, so hiding and showing the page
    // quickly can't queue a second load.
    if (e->type() == QEvent::Show && m_scroll && !m_loadStarted) {
        m_loadStarted = true;
        // After the first frame, not awaited: the section follows the state.
        QTimer::singleShot(0, this, [this] { startFsrs7Load(); });
    }
    return QWidget::event(e);
}

void DesktopSettingsPage::build()
{
    if (m_scroll)
        return;
    // This reference serves only the calls made during build(). The callbacks that need a scope
    // later look it up again through the page.
    platform::ProviderScope& scope = platform::ProviderScope::of(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"settingsScroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        u"QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"
        u" QScrollBar:vertical { background: transparent; width: 8px; }"
        u" QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 4px; min-height: 40px; }"
        u" QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(content);
    column->setObjectName(u"settingsColumn"_s);
    // The column takes all the width up to its maximum, and the stretches on both sides share the
    // rest. With 1280 to fill, the column gets 880 and 200 stays free on each side.
    column->setMaximumWidth(maxColumnWidth);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    m_column = new QVBoxLayout(column);
    m_column->setSpacing(20);

    m_column->addWidget(settingsText(u"设置"_s, u"font-size: 26px; font-weight: bold; color: white;"_s, column));
    m_column->addWidget(buildPlanManagementEntry(column));

    // The notifier is fetched on each call, whereas the form keep is captured by value. The
    // section can therefore reach the keep without looking up a scope through this page, even
    // while the page's children are being destroyed.
    m_ai = new AiModelSection(
        [this]() -> AiSettingsNotifier& { return platform::ProviderScope::of(this).read(aiSettingsProvider); },
        [this](const QString& url) {
            const platform::ChannelInvoker& channels = platform::ProviderScope::of(this).read(
                platform::hostChannelsProvider);
            QString error;
            if (UpdatePlatform::system(channels).openInBrowser(url, error))
                return true;
            AppLogger::w(u"打开链接失败: "_s + url + u", "_s + error);
            return false;
        },
        column, [keep = scope.readShared(aiModelFormKeepProvider)]() -> AiModelFormKeep& { return *keep; });
    m_column->addWidget(m_ai);
    // Registered after m_ai is set, because the callback uses it unchecked.
    scope.watch(aiSettingsProvider, this, [this] { m_ai->savedConfigChanged(); });

    Fsrs7Section::Operations fsrs7;
    fsrs7.train = [this] { platform::ProviderScope::of(this).read(fsrs7OptimizerProvider).train(); };
    fsrs7.rollback = [this] { platform::ProviderScope::of(this).read(fsrs7OptimizerProvider).rollback(); };
    fsrs7.saveRetention = [this](double v) { platform::ProviderScope::of(this).read(fsrs7RetentionProvider).save(v); };
    fsrs7.resetRetention = [this] { platform::ProviderScope::of(this).read(fsrs7RetentionProvider).reset(); };
    m_fsrs7 = new Fsrs7Section(std::move(fsrs7), column);
    m_column->addWidget(m_fsrs7);
    // Either notifier changing pushes both states, since setStates() takes them as a pair and
    // redraws the card once.
    auto showFsrs7 = [this] {
        platform::ProviderScope& s = platform::ProviderScope::of(this);
        m_fsrs7->setStates(s.read(fsrs7OptimizerProvider).state(), s.read(fsrs7RetentionProvider).state());
    };
    scope.watch(fsrs7OptimizerProvider, this, showFsrs7);
    scope.watch(fsrs7RetentionProvider, this, showFsrs7);
    // Fills the card with the current states at build time, before the load started by the first
    // Show.
    showFsrs7();

    auto& version = scope.watch(appVersionProvider, this, [this] { m_version->refresh(); });
    Q_UNUSED(version);
    m_version = new VersionSection(
        [this]() -> AppVersionNotifier& { return platform::ProviderScope::of(this).read(appVersionProvider); }, column);
    m_column->addWidget(m_version);
    m_column->addStretch(1);
    // The content gets its layout before it is handed over, as QScrollArea requires, and from here
    // on the scroll area owns it.
    m_scroll->setWidget(content);
    updateMargins();
    // The margins depend on the window's width, and a window resize need not change the page's own
    // size, so the window is watched as well.
    if (window())
        window()->installEventFilter(this);
}

QWidget* DesktopSettingsPage::buildPlanManagementEntry(QWidget* parent)
{
    auto* card = new PlanEntryCard(
        [this] {
            if (m_onOpenPlans)
                m_onOpenPlans();
        },
        parent);
    card->setObjectName(u"settingsPlanEntry"_s);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(24, 20, 20, 20);
    row->setSpacing(16);
    auto* tile = iconLabel(AppIcon::schedule, 26, QColor::fromRgba(0xFF93C5FD), card);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(settingsText(u"复习计划管理"_s, u"font-size: 16px; font-weight: bold; color: white;"_s, card));
    texts->addWidget(settingsText(u"查看、设置默认复习计划，包含 SM-19、FSRS-7 等系统算法"_s,
                                  u"font-size: 13px; color: #94a3b8;"_s, card));
    // The texts take the spare width, which keeps the chevron at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(iconLabel(AppIcon::chevronRight, 20, QColor::fromRgba(0xFF94A3B8), card));
    return card;
}

// Nothing is returned here: the outcome reaches the card through the watch on the optimizer set up
// in build().
void DesktopSettingsPage::startFsrs7Load()
{
    platform::ProviderScope::of(this).read(fsrs7OptimizerProvider).load();
}

QMargins DesktopSettingsPage::columnMargins() const
{
    return m_column ? m_column->contentsMargins() : QMargins();
}

void DesktopSettingsPage::updateMargins()
{
    if (!m_column)
        return;
    // The window's width picks the breakpoint even where the page is narrower: in a window of 1100
    // the side margin is 32.
    const int side = horizontalMargin(window() ? window()->width() : width());
    m_column->setContentsMargins(side, topMargin, side, bottomMargin);
}

void DesktopSettingsPage::resizeEvent(QResizeEvent* e)
{
    updateMargins();
    QWidget::resizeEvent(e);
}

bool DesktopSettingsPage::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == window() && e->type() == QEvent::Resize)
        updateMargins();
    // The resize is only observed, never consumed, so the window still handles it. Its width is
    // already the new one when the filter runs.
    return QWidget::eventFilter(watched, e);
}

} // namespace bw
