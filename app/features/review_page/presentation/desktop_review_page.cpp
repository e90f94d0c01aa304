/*
 * Hosts the review page: a sky view and a list view share m_body, and a modal for the current task
 * lies over both. Input from the views, the modal and the keyboard goes to DesktopReviewPageState,
 * whose changed signal runs rebuild, which brings the widgets in line with the state. Opening the
 * modal is partly asynchronous: a picture of m_body is shrunk on a worker before the modal
 * appears. Until build has run there is no m_state, and the key and resize handlers allow for
 * that.
 */
#include "app/features/review_page/presentation/desktop_review_page.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/components/app_menu.h"
#include "app/components/confirm_dialog.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/components/review_buttons.h"
#include "app/features/review_page/presentation/review_list_view.h"
#include "app/features/review_page/presentation/review_modal.h"
#include "app/features/review_page/presentation/review_sky_view.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"

namespace bw {

using namespace Qt::StringLiterals;

DesktopReviewPage::DesktopReviewPage(platform::ProviderScope& scope, std::function<void()> onBack, QWidget* parent,
                                     std::optional<ReviewPageUi> ui)
    : QWidget(parent)
    , m_onBack(std::move(onBack))
{
    build(scope, std::move(ui));
}

DesktopReviewPage::DesktopReviewPage(std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_onBack(std::move(onBack))
{
    // With a parent, the scope can be looked up from this widget at once. Without one, the build
    // waits for the event loop, so the caller has time to put the page into a widget tree. The
    // queued call is dropped if the page is destroyed first.
    if (parent) {
        build(platform::ProviderScope::of(this), std::nullopt);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { build(platform::ProviderScope::of(this), std::nullopt); }, Qt::QueuedConnection);
}

void DesktopReviewPage::build(platform::ProviderScope& scope, std::optional<ReviewPageUi> ui)
{
    // m_state doubles as the mark that the page is built; a second call would create a second set
    // of views.
    if (m_state)
        return;
    // Only the address is kept, and the default callbacks refer to the scope too, so it must
    // outlive the page.
    m_scope = &scope;
    setObjectName(u"desktopReviewPage"_s);
    setFocusPolicy(Qt::StrongFocus);
    m_ui = ui ? *ui : defaultUi(scope);
    m_state = new DesktopReviewPageState(scope, m_ui, this);
    // Both views sit in one widget so that rebuild can grab, hide and show them together,
    // whichever is active.
    m_body = new QWidget(this);
    // Reads the provider anew at each call, so the views' input callbacks deliver the pending
    // tasks as they are at that moment.
    auto pending = [this]() -> const PendingTasksState& { return m_scope->read(pendingTasksProvider).state(); };
    m_sky = new ReviewSkyView(
        *m_state,
        [pending] {
            const PendingTasksState& s = pending();
            // The sky shows the first page, however far the list has read;
            // past it, the chips count the whole list, as the rail does.
            if (s.items.size() <= pendingPageSize && !s.hasMore)
                return SkyInput{s.items, s.isLoading};
            // Example: with more than one page loaded, the bubbles still come from the first
            // pendingPageSize items, while the three counts cover the rest as well.
            return SkyInput{s.items.mid(0, pendingPageSize), s.isLoading,
                            std::array<qint64, 3>{s.overdueCount, s.todayCount, s.soonCount}};
        },
        m_ui.now,
        [this] {
            if (m_onBack)
                m_onBack();
        },
        m_body);
    m_list = new ReviewListView(
        *m_state,
        [pending] {
            const PendingTasksState& s = pending();
            // The header counts the whole list, as the rail does, not the loaded pages.
            return ReviewListInput{s.items, s.isLoading, s.hasMore,
                                   ReviewListInput::Counts{.total = s.overdueCount + s.todayCount + s.laterCount,
                                                           .due = s.overdueCount,
                                                           .today = s.todayCount,
                                                           .soon = s.soonCount}};
        },
        m_ui.now,
        // A failed page is left alone: the next scroll near the end tries again.
        [this] { m_scope->read(pendingTasksProvider).loadMorePendingTasks(); }, m_body);
    m_list->hide();

    // The modal's actions go to the state, and their effect comes back through changed and
    // rebuild. Its parent is the page rather than m_body, since it has to stay visible while
    // m_body is hidden.
    m_modal = new ReviewModal({.reveal = [this] { m_state->reveal(); },
                               .grade = [this](int g) { m_state->grade(g); },
                               .next = [this] { m_state->next(); },
                               .closeModal = [this] { m_state->closeModal(); }},
                              this);
    m_modal->hide();
    m_body->setGeometry(rect());
    m_sky->setGeometry(m_body->rect());
    m_list->setGeometry(m_body->rect());
    // A child created after its parent is already visible stays hidden until shown, which can be
    // the case after a queued build.
    m_body->show();
    connect(m_state, &DesktopReviewPageState::changed, this, &DesktopReviewPage::rebuild);
    // The signal reports later changes only, so the first fill is done by hand.
    rebuild();
}

// The icon follows entry.icon and the danger style follows entry.destructive, independently: any
// icon name other than "delete" gets eventBusy.
platform::MenuEntry reviewMenuItem(QString key, const ReviewMenuEntry& entry)
{
    const AppIcon icon = entry.icon == u"delete"_s ? AppIcon::trash : AppIcon::eventBusy;
    if (entry.destructive)
        return appDangerItem(std::move(key), entry.label, icon);
    return appMenuItem(std::move(key), entry.label, icon);
}

// The callbacks capture this page as the place for toasts, dialogs and menus, so they must not be
// called after it is gone.
ReviewPageUi DesktopReviewPage::defaultUi(platform::ProviderScope& scope)
{
    ReviewPageUi ui;
    ui.toast = [this](ReviewToastKind kind, const QString& text) {
        switch (kind) {
        case ReviewToastKind::info:
            ToastUtils::showInfo(this, text);
            break;
        case ReviewToastKind::success:
            ToastUtils::showSuccess(this, text);
            break;
        case ReviewToastKind::error:
            ToastUtils::showError(this, text);
            break;
        }
    };
    ui.confirm = [this](const ReviewConfirmRequest& request, std::function<void(std::optional<bool>)> done) {
        platform::OverlayHost::of(this).showDialog(new ConfirmDialog(request.title, request.text, request.cancelLabel,
                                                                     request.confirmLabel, request.destructive),
                                                   std::move(done));
    };
    // Menu keys are the entries' indices as text: choosing the third entry returns "2" and calls
    // done with 2. A menu that yields no key calls done with nullopt.
    ui.menu = [this](const QPoint& position, const QList<ReviewMenuEntry>& entries,
                     std::function<void(std::optional<int>)> done) {
        std::vector<platform::MenuEntry> items;
        for (qsizetype i = 0; i < entries.size(); ++i)
            items.push_back(reviewMenuItem(QString::number(i), entries[i]));
        platform::OverlayHost::of(this).showMenu(position, items, [done](std::optional<QString> key) {
            done(key ? std::optional<int>(key->toInt()) : std::nullopt);
        });
    };
    ui.now = [&scope] { return scope.read(platform::deviceClockProvider).now(); };
    return ui;
}

void DesktopReviewPage::showView()
{
    const bool listMode = m_state->fields().listMode;
    QWidget* shown = listMode ? static_cast<QWidget*>(m_list) : m_sky;
    QWidget* hidden = listMode ? static_cast<QWidget*>(m_sky) : m_list;
    // The view is refreshed before it is shown, so a switch does not reveal its former content.
    // Only the active view is refreshed; the other catches up when its turn comes.
    if (listMode)
        m_list->refresh();
    else
        m_sky->refresh();
    // isVisible() is also false while m_body itself is hidden under the modal. The calls then
    // merely record which view appears once m_body is shown again.
    if (!shown->isVisible()) {
        hidden->hide();
        shown->show();
    }
}

// Runs at each state change. A current task fills the modal; its absence closes it. m_modalWasOpen
// holds the previous answer, so the backdrop, the entrance and the focus are handled only when the
// modal opens or closes, not when it moves on to the next task.
void DesktopReviewPage::rebuild()
{
    showView();
    const std::optional<ReviewTaskVO> task = m_state->currentTask();
    if (!task) {
        if (m_modalWasOpen) {
            ++m_opening; // a shrink still on its worker opens nothing
            m_body->show();
            m_modal->hide();
            // The keyboard shortcuts are handled by the page, so it takes the focus back from the
            // hidden modal.
            setFocus();
        }
        m_modalWasOpen = false;
        return;
    }
    const ReviewPageFields& f = m_state->fields();
    m_modal->buildReviewModal({.task = *task,
                               .cards = m_state->currentCards(),
                               .index = f.index,
                               .total = int(f.queue.size()),
                               .revealed = f.revealed,
                               .graded = f.graded,
                               .grading = f.grading,
                               .lastGrade = f.lastGrade});
    if (!m_modalWasOpen) {
        m_modalWasOpen = true;
        // Painting the page for its picture takes about a frame; the shrink
        // for the blur goes to a worker, and the modal shows, its backdrop
        // there from its first frame, in the turn the shrink comes back in.
        const quint64 opening = ++m_opening;
        // The grab is evaluated here, on the GUI thread, because widgets may be painted only
        // there. It is turned into a QImage because, unlike QPixmap, that can be used on a worker
        // thread.
        platform::runThen(
            this,
            [page = m_body->grab().toImage()] {
                return std::pair<QImage, QSize>{ReviewModal::shrinkForBackdrop(page), page.size()};
            },
            [this, opening](const std::pair<QImage, QSize>& shrunk) {
                // Opening, closing and opening again raises m_opening to 1, 2 and 3. The shrink
                // started for 1 then no longer matches and cannot show an outdated picture.
                if (opening != m_opening)
                    return;
                m_modal->setShrunkBackdrop(shrunk.first, shrunk.second);
                showModal();
            },
            [this, opening](const AppException&) {
                // A failed shrink still opens the modal, since the state already has a current
                // task; an outdated failure is dropped like an outdated result.
                if (opening != m_opening)
                    return;
                m_modal->setBackdrop({}); // the plain ground rather than an old page
                showModal();
            });
        // Reached before the modal is shown, so keys go to the page even while the shrink is
        // running.
        setFocus();
    }
}

// Called from both outcomes of the shrink, after the backdrop is set. m_body stays visible up to
// this point, so the page does not go blank during the wait; rebuild shows it again on closing.
void DesktopReviewPage::showModal()
{
    m_modal->setGeometry(rect());
    m_modal->show();
    m_modal->raise();
    m_modal->playEntrance();
    m_body->hide(); // the modal shows a picture of it; the sky need not animate beneath
}

void DesktopReviewPage::keyPressEvent(QKeyEvent* event)
{
    if (!m_state) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Digits on the number pad carry KeypadModifier and are accepted as well. The comparison is
    // exact, so combinations with Shift or Ctrl are not taken as shortcuts.
    const bool keypad = mods == Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Space || key == Qt::Key_Return)) {
        m_state->onSpace();
    } else if (plain && key == Qt::Key_Escape) {
        m_state->onEscape(m_onBack);
    } else if ((plain || keypad) && key >= Qt::Key_1 && key <= Qt::Key_6) {
        // The key codes of digits are consecutive: Key_3 - Key_0 is 3.
        m_state->onDigit(key - Qt::Key_0);
    } else {
        // The base class ignores the event, which lets it travel on to the parent widget; a
        // handled key is accepted and stops here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DesktopReviewPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can arrive before a queued build, when the child widgets do not exist yet; build
    // sets their first geometry itself.
    if (!m_state)
        return;
    // No layout manages these widgets, so each resize is passed on by hand. m_body comes first
    // because the views take their size from it.
    m_body->setGeometry(rect());
    m_sky->setGeometry(m_body->rect());
    m_list->setGeometry(m_body->rect());
    m_modal->setGeometry(rect());
}

void DesktopReviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the focus at each showing so that the shortcuts work without a click into the page.
    setFocus();
}

} // namespace bw
