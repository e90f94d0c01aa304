/*
 * Lists the pending review tasks and runs a review on top of that list. build makes the state
 * object, a body holding the list, and the modal, then connects the state's changed signal to
 * rebuild, which refreshes list and modal from the state. Row clicks, the modal's buttons and the
 * review keys are handed to the state object, whose answer comes back through that signal. m_state
 * is null until build has run, so the key and resize handlers check it first. Toasts, dialogs,
 * menus and the clock reach the state through a ReviewPageUi, which a caller may replace.
 */
#include "app/features/review/presentation/desktop_review_page.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/components/confirm_dialog.h"
#include "app/components/glass_border_painter.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/presentation/review_buttons.h"
#include "app/features/review/presentation/review_modal.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

// Indexed by a task's level. The row reads it for levels 0 to 2 and paints a slate dot for other
// values.
const QColor levelColours[] = {QColor(0xFFF59E0B), QColor(0xFF2DD4BF), QColor(0xFF94A3B8)};

QString dueText(const ReviewTaskVO& task)
{
    if (!task.nextReviewTime)
        return u"尚未安排复习时间"_s;
    // fromMSecsSinceEpoch gives local time, so the text follows the time zone of the machine.
    return u"下次复习："_s + QDateTime::fromMSecsSinceEpoch(*task.nextReviewTime).toString(u"yyyy-MM-dd HH:mm"_s);
}

// One pending task of the plain list.
class PendingTaskRow final : public HoverButton
{
public:
    // Title and due line are worked out here once; a changed task gets a new row through
    // rebuildList instead of an update.
    PendingTaskRow(const ReviewTaskVO& task, int level, std::function<void()> onTap, std::function<void(QPoint)> onMenu,
                   QWidget* parent)
        : HoverButton(std::move(onTap), parent)
        , m_title(DesktopReviewPageState::plainTitle(task.noteTitle))
        , m_due(dueText(task))
        , m_level(level)
        , m_onMenu(std::move(onMenu))
    {
        setObjectName(u"pendingTaskRow"_s);
        setProperty("taskId", task.id.value_or(QString()));
        setFixedHeight(64);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton && m_onMenu) {
            // The menu wants a point in the top-level window, not in the row or on the screen.
            // Returning here keeps the right click from HoverButton's own release handling.
            m_onMenu(mapTo(window(), event->position().toPoint()));
            event->accept();
            return;
        }
        HoverButton::mouseReleaseEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the edge on pixel centres, which keeps it crisp with
        // antialiasing.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        // The white fill goes from alpha 12 at hover 0 to alpha 24 at hover 1.
        p.setBrush(QColor(255, 255, 255, 0x0C + int(0x0C * hover())));
        p.drawRoundedRect(box, 14, 14);
        GlassBorderPainter{14, GlassBorderPainter::defaultColors(), 1}.paint(p, size());
        const QColor dot = m_level >= 0 && m_level <= 2 ? levelColours[m_level] : QColor(0xFF475569);
        p.setBrush(dot);
        p.drawEllipse(QPointF(22, height() / 2.0), 5, 5);
        p.setFont(reviewFont(15, 600));
        p.setPen(QColor(0xFFF1F5F9));
        // Takes off 44 on the left and 20 on the right: a row 600 wide leaves 536 for the title,
        // which is elided to fit.
        const int textWidth = width() - 44 - 20;
        p.drawText(QRectF(40, 12, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(m_title, Qt::ElideRight, textWidth));
        p.setFont(reviewFont(12));
        p.setPen(QColor(0xFF94A3B8));
        p.drawText(QRectF(40, 34, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter, m_due);
    }

private:
    QString m_title;
    QString m_due;
    int m_level;
    std::function<void(QPoint)> m_onMenu;
};

// A widget of its own, beside the modal and not above it, so that rebuild can grab background and
// list as the modal's backdrop without the modal in the picture.
class PageBackground final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0xFF050816));
        g.setColorAt(0.55, QColor(0xFF0B1530));
        g.setColorAt(1, QColor(0xFF10224A));
        p.fillRect(rect(), g);
    }
};

} // namespace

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
    if (parent) {
        build(platform::ProviderScope::of(this), std::nullopt);
        return;
    }
    // Without a parent there is no widget tree to look the scope up in yet, so building waits for
    // the event loop. The owner must have placed the page by then. If the page is destroyed first,
    // Qt drops the call.
    QMetaObject::invokeMethod(
        this, [this] { build(platform::ProviderScope::of(this), std::nullopt); }, Qt::QueuedConnection);
}

void DesktopReviewPage::build(platform::ProviderScope& scope, std::optional<ReviewPageUi> ui)
{
    // A second call would make a second state and modal, so the first one wins.
    if (m_state)
        return;
    // Kept as a bare pointer and read again at each list rebuild; the scope must outlive the page.
    m_scope = &scope;
    setObjectName(u"desktopReviewPage"_s);
    setFocusPolicy(Qt::StrongFocus);
    m_ui = ui ? *ui : defaultUi(scope);
    m_state = new DesktopReviewPageState(scope, m_ui, this);
    m_body = new PageBackground(this);
    m_list = new QScrollArea(m_body);

    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(40, 24, 40, 20);
    layout->setSpacing(14);
    auto* title = new platform::PlainLabel(u"复习"_s, m_body);
    title->setFont(reviewFont(22, 700));
    title->setStyleSheet(u"color: white;"_s);
    layout->addWidget(title);
    m_list->setObjectName(u"pendingList"_s);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    layout->addWidget(m_list, 1);

    // The modal holds no review logic: its buttons call the same state object as the keys do.
    m_modal = new ReviewModal({.reveal = [this] { m_state->reveal(); },
                               .grade = [this](int g) { m_state->grade(g); },
                               .next = [this] { m_state->next(); },
                               .closeModal = [this] { m_state->closeModal(); }},
                              this);
    // Hidden explicitly, or Qt would show it together with the page. The body needs the opposite:
    // after a deferred build the page may already be visible and sized, so no show or resize would
    // come to reach it.
    m_modal->hide();
    m_body->setGeometry(rect());
    m_body->show();
    // Connected after list and modal exist, because rebuild uses both. The direct call then fills
    // the list for the first time.
    connect(m_state, &DesktopReviewPageState::changed, this, &DesktopReviewPage::rebuild);
    rebuild();
}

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
    ui.menu = [this](const QPoint& position, const QList<ReviewMenuEntry>& entries,
                     std::function<void(std::optional<int>)> done) {
        std::vector<platform::MenuEntry> items;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // The entry's index serves as its key: the third entry has key "2" and comes back to
            // the caller as 2. No key comes back as nullopt.
            platform::MenuEntry e = platform::MenuEntry::item(QString::number(i), entries[i].label);
            e.isDanger = entries[i].destructive;
            items.push_back(e);
        }
        platform::OverlayHost::of(this).showMenu(position, items, [done](std::optional<QString> key) {
            done(key ? std::optional<int>(key->toInt()) : std::nullopt);
        });
    };
    ui.now = [&scope] { return scope.read(platform::deviceClockProvider).now(); };
    return ui;
}

void DesktopReviewPage::rebuildList()
{
    const PendingTasksState& pending = m_scope->read(pendingTasksProvider).state();
    // changed also fires for steps of a review that leave the tasks alone. Returning here keeps
    // the rows and the scroll position then. m_listBuilt lets the first call through even when the
    // list is empty.
    if (m_listBuilt && pending.items == m_shownItems && pending.isLoading == m_shownLoading)
        return;
    m_listBuilt = true;
    m_shownItems = pending.items;
    m_shownLoading = pending.isLoading;
    // Read before the content is swapped and handed to the bar afterwards, which clamps it to the
    // range it has then.
    const int scrollValue = m_list->verticalScrollBar()->value();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(10);
    if (pending.items.isEmpty()) {
        auto* empty = new platform::PlainLabel(pending.isLoading ? u"加载中…"_s : u"暂无待复习的笔记"_s, content);
        empty->setObjectName(u"emptyList"_s);
        empty->setFont(reviewFont(15));
        empty->setStyleSheet(u"color: #94A3B8;"_s);
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
    }
    // Read once, so that the levels of all rows are judged at the same moment.
    const QDateTime now = m_ui.now();
    for (const ReviewTaskVO& task : pending.items) {
        // The callbacks hold their own copy of the task, so they don't depend on the provider's
        // list staying as it is.
        layout->addWidget(new PendingTaskRow(
            task, DesktopReviewPageState::levelOf(task, now), [this, task] { m_state->startReview(task); },
            [this, task](QPoint at) { m_state->showTaskMenu(task, at); }, content));
    }
    // Takes up the spare height, so a short list stays at the top at its fixed row height.
    layout->addStretch(1);
    delete m_list->takeWidget();
    m_list->setWidget(content);
    m_list->verticalScrollBar()->setValue(scrollValue);
}

// Runs on every change of the state. A current task means the modal is open; m_modalWasOpen
// remembers the last answer, so that opening and closing steps run once per change and not at each
// refresh.
void DesktopReviewPage::rebuild()
{
    rebuildList();
    const std::optional<ReviewTaskVO> task = m_state->currentTask();
    if (!task) {
        if (m_modalWasOpen) {
            m_modal->hide();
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
        // The backdrop is a still picture of the body, taken on opening. Later refreshes of the
        // same review skip this block, so the entrance isn't replayed when a grade is given or the
        // next task comes.
        m_modal->setBackdrop(m_body->grab().toImage());
        m_modal->setGeometry(rect());
        m_modal->show();
        m_modal->raise();
        m_modal->playEntrance();
        // Focus goes to the page and not to the modal, since keyPressEvent here handles space,
        // escape and the digits.
        setFocus();
    }
}

void DesktopReviewPage::keyPressEvent(QKeyEvent* event)
{
    if (!m_state) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Compared for equality, so Ctrl or Shift with a digit is left to QWidget. Keypad digits carry
    // KeypadModifier and are let through for grading alone.
    const bool keypad = mods == Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Space || key == Qt::Key_Return)) {
        m_state->onSpace();
    } else if (plain && key == Qt::Key_Escape) {
        m_state->onEscape(m_onBack);
    } else if ((plain || keypad) && key >= Qt::Key_1 && key <= Qt::Key_6) {
        // Qt's digit keys are consecutive, so Key_3 gives position 3. It is a button position,
        // which need not equal the grade value.
        m_state->onDigit(key - Qt::Key_0);
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DesktopReviewPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_state)
        return;
    // The page has no layout of its own: body and modal overlap and both are sized by hand to
    // cover it.
    m_body->setGeometry(rect());
    m_modal->setGeometry(rect());
}

void DesktopReviewPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus();
}

} // namespace bw
