/*
 * Assembles the main window content: title bar, rail, stacked pages and status bar over a painted
 * background. The selected page lives in the navigation provider; the rail and the page callbacks
 * write to it, and the watcher passes the new value to setIndex(), which updates the widgets.
 * Building waits until a provider scope can be reached through the parent and happens once. An
 * application-wide event filter handles Ctrl+N by switching to the notes page and running the
 * action that page registered.
 */
#include "app/features/shell/presentation/desktop_home_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/features/ai/presentation/ai_generate_dialog.h"
#include "app/features/notes/presentation/page/desktop_notes_page.h"
#include "app/features/notes/presentation/page/notes_page_parts.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/presentation/desktop_plan_list_page.h"
#include "app/features/review_page/presentation/desktop_review_page.h"
#include "app/features/settings/presentation/desktop_settings_page.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/features/shell/presentation/desktop_rail.h"
#include "app/features/shell/presentation/desktop_status_bar.h"
#include "app/features/shell/presentation/desktop_title_bar.h"
#include "app/features/shell/presentation/placeholder_page.h"
#include "platform/state/provider_scope.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

struct ShellGlow
{
    double x, y; // centre as fractions of width and height
    double w, h; // extent of the box
    QRgb colour;
};
constexpr ShellGlow shellGlows[] = {
    {0.1, 0.0, 1600, 1200, 0x593B82F6},
    {0.95, 1.0, 1400, 1200, 0x3822D3EE},
    {0.7, 0.1, 1000, 800, 0x338B5CF6},
};

void paintShellBackground(QPainter& p, const QSizeF& size)
{
    p.fillRect(QRectF(QPointF(0, 0), size), QColor::fromRgba(0xFF070B16));
    for (const ShellGlow& g : shellGlows) {
        const QPointF c(g.x * size.width(), g.y * size.height());
        const QRectF box(c.x() - g.w / 2, c.y() - g.h / 2, g.w, g.h);
        // The first glow on a 1200 x 800 page: centre (120, 0), box from (-680, -600) to (920,
        // 600), radius 600. The colour has faded out at 0.6 of that, 360 px from the centre.
        QRadialGradient glow(c, std::min(g.w, g.h) / 2);
        QColor colour = QColor::fromRgba(g.colour);
        glow.setColorAt(0, colour);
        // Fades to the same colour with zero alpha, so the hue stays constant along the way.
        colour.setAlpha(0);
        glow.setColorAt(0.6, colour);
        glow.setColorAt(1, colour);
        p.fillRect(box, glow);
    }
    QLinearGradient wash(0, 0, size.width(), size.height());
    wash.setColorAt(0, QColor::fromRgba(0x12FFFFFF));
    wash.setColorAt(1, QColor::fromRgba(0x05FFFFFF));
    p.fillRect(QRectF(QPointF(0, 0), size), wash);
}

// Creates the page without a parent; the stacked widget takes ownership when it is added. An index
// that reaches the placeholder must be 0 to 4, the bounds of the titles.
QWidget* defaultPage(int index, const DesktopHomeCallbacks& callbacks)
{
    if (index == navIndex::notes) {
        // Takes the standard parts and replaces just the function that opens the AI dialog.
        NotesPageParts parts = notesPageParts();
        parts.openAiGenerate = [](QWidget* anchor, std::function<void()> onOpenSettings,
                                  std::optional<QString> folderId, int level) {
            AiGenerateDialog::show(anchor, std::move(onOpenSettings), std::move(folderId), level);
        };
        return new DesktopNotesPage(callbacks.onRegisterCreateNote, callbacks.onOpenSettings,
                                    callbacks.onEditingChanged, nullptr, std::move(parts));
    }
    if (index == navIndex::review)
        return new DesktopReviewPage(callbacks.onReviewBack);
    if (index == navIndex::settings)
        return new DesktopSettingsPage(callbacks.onOpenPlans);
    if (index == navIndex::planList)
        return new DesktopPlanListPage(callbacks.onPlanListBack);
    static const QString titles[] = {u"笔记"_s, u"复习"_s, u"统计"_s, u"设置"_s, u"复习计划"_s};
    return new PlaceholderPage(titles[index]);
}

} // namespace

const platform::Provider<DesktopHomePageFactory> desktopHomePagesProvider(
    [](platform::Ref&) { return std::make_shared<DesktopHomePageFactory>(&defaultPage); }, u"desktopHomePages"_s);

DesktopHomePage::DesktopHomePage(QWidget* parent)
    : QWidget(parent)
    , m_pages(new QStackedWidget(this))
    , m_rail(nullptr)
    , m_statusBar(nullptr)
{
    setObjectName(u"desktopHomePage"_s);
    setFocusPolicy(Qt::StrongFocus);
    // The router builds the page before placing it: the scope is reached once
    // the page has a parent, so everything that reads it is built in rebuild().
    QMetaObject::invokeMethod(
        this, [this] { rebuild(); }, Qt::QueuedConnection);
    // With a parent the page is built right away, and the queued call then finds the rail in place
    // and returns.
    if (parent)
        rebuild();
    // Installed on the application so that Ctrl+N is seen whichever child has the focus.
    qApp->installEventFilter(this);
}

DesktopHomePage::~DesktopHomePage()
{
    qApp->removeEventFilter(this);
}

void DesktopHomePage::rebuild()
{
    if (m_rail)
        return;
    platform::ProviderScope& scope = platform::ProviderScope::of(this);
    // Both callbacks use widgets created further down, so neither state may change before the rail
    // and the status bar exist. The initial values are passed in directly below.
    auto& nav = scope.watch(desktopNavIndexProvider, this, [this] {
        setIndex(platform::ProviderScope::of(this).read(desktopNavIndexProvider).state());
    });
    auto& pending = scope.watch(pendingTasksProvider, this, [this] {
        m_rail->setOverdueCount(platform::ProviderScope::of(this).read(pendingTasksProvider).state().overdueCount);
    });

    // Writes the provider and touches no widget; the watcher above then brings the stack, the rail
    // and the status bar into line.
    auto setNav = [this](int index) {
        platform::ProviderScope::of(this).read(desktopNavIndexProvider).setState(index);
    };
    DesktopHomeCallbacks callbacks;
    callbacks.onRegisterCreateNote = [this](std::function<void()> action) { m_createNote = std::move(action); };
    callbacks.onOpenSettings = [setNav] { setNav(navIndex::settings); };
    // Applies the current index again, unchanged, because the visibility of the status bar also
    // depends on whether the editor is open.
    callbacks.onEditingChanged = [this](bool open) {
        m_isEditorOpen = open;
        setIndex(platform::ProviderScope::of(this).read(desktopNavIndexProvider).state());
    };
    callbacks.onReviewBack = [setNav] { setNav(navIndex::notes); };
    callbacks.onOpenPlans = [setNav] { setNav(navIndex::planList); };
    callbacks.onPlanListBack = [setNav] { setNav(navIndex::settings); };
    const DesktopHomePageFactory& factory = scope.read(desktopHomePagesProvider);
    // Pages are added in index order, so a navigation index is also the index in the stack. All
    // are created up front, and switching between them does not rebuild them.
    for (int i = 0; i < navIndex::count; ++i)
        m_pages->addWidget(factory(i, callbacks));

    m_rail = new DesktopRail(
        nav.state(),
        [this, setNav](int index) {
            setNav(index);
            if (index == navIndex::review)
                platform::ProviderScope::of(this).read(pendingTasksProvider).loadPendingTasks();
        },
        pending.state().overdueCount, this);
    m_statusBar = new DesktopStatusBar(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new DesktopTitleBar(true, this));
    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    middle->addWidget(m_rail);
    middle->addWidget(m_pages, 1);
    column->addLayout(middle, 1);
    column->addWidget(m_statusBar);
    // Comes after the rail and the status bar are created, since it uses both.
    setIndex(nav.state());

    // Not awaited: the badge and the review page follow the notifier's state.
    QMetaObject::invokeMethod(
        this, [this] { platform::ProviderScope::of(this).read(pendingTasksProvider).loadPendingTasks(); },
        Qt::QueuedConnection);
}

// Indices outside the range are ignored and leave the current page. The status bar is hidden just
// for notes with an open editor; moving to settings shows it again even while the editor flag
// stays set.
void DesktopHomePage::setIndex(int index)
{
    if (index < 0 || index >= navIndex::count)
        return;
    m_pages->setCurrentIndex(index);
    m_rail->setSelectedIndex(index);
    m_statusBar->setVisible(!(index == navIndex::notes && m_isEditorOpen));
}

QWidget* DesktopHomePage::page(int index) const
{
    return m_pages->widget(index);
}

QWidget* DesktopHomePage::currentPage() const
{
    return m_pages->currentWidget();
}

// Selects the notes page first, so that the new note opens on the visible page. The action is
// empty until a notes page has registered one, and then the shortcut just navigates.
void DesktopHomePage::handleCreateNoteShortcut()
{
    auto& nav = platform::ProviderScope::of(this).read(desktopNavIndexProvider);
    if (nav.state() != navIndex::notes)
        nav.setState(navIndex::notes);
    if (m_createNote)
        m_createNote();
}

bool DesktopHomePage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application. isAncestorOf() is true just within the
    // same window, so a key pressed in a separate dialog window is left alone.
    if (!target || (target != this && !isAncestorOf(target)))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Other flags, such as the keypad one, are masked out, and the comparison is exact:
    // Ctrl+Shift+N does not match.
    const Qt::KeyboardModifiers mods = key->modifiers()
        & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() != Qt::Key_N || mods != Qt::ControlModifier)
        return false;
    handleCreateNoteShortcut();
    // Consumes the key, so the focused widget does not handle it too.
    return true;
}

void DesktopHomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Gives the page the focus when shown, so that key presses reach it before anything in it has
    // been clicked.
    setFocus(Qt::OtherFocusReason);
}

void DesktopHomePage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Drawn once per size: nothing in it changes.
    const qreal dpr = devicePixelRatioF();
    // Compared in device pixels: 800 x 600 at a ratio of 1.5 needs a 1200 x 900 image. A resize or
    // a move to a screen with another scale therefore redraws it.
    if (m_background.size() != size() * dpr) {
        m_background = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that drawing uses logical coordinates and fills the
        // whole image.
        m_background.setDevicePixelRatio(dpr);
        QPainter cache(&m_background);
        cache.setRenderHint(QPainter::Antialiasing);
        paintShellBackground(cache, QSizeF(size()));
    }
    p.drawImage(0, 0, m_background);
}

} // namespace bw
