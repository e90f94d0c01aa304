/*
 * Shows one folder's sub-folders and notes as a grid or a compact list, under a head with crumbs,
 * counts and switches. The folder's pages arrive in onData, which shows the loading, error or main
 * page and then either makes all cells anew (rebuild) or keeps them (followPages). Cells are only
 * rectangles until relayout has placed them; realizeCells then gives those near the view a card
 * widget, a few a turn, and asks for the pages around them. m_built holds indices into m_cells, so
 * both are cleared together. New rows and rebuilds wait while a card is being dragged.
 */
#include "app/features/notes/presentation/list/note_list_view.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/app_menu.h"
#include "app/components/confirm_dialog.h"
#include "app/components/spinner.h"
#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "app/features/notes/presentation/dialogs/folder_glyph.h"
#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "app/features/notes/presentation/list/note_list_cards.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/features/review/domain/review_task.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"
#include "platform/ui/tool_tip.h"
#include "platform/ui/retire_widget.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int pageMarginH = 32;
constexpr int realizeMargin = 400; // cards are built this far beyond the visible part
// Cards are built a few a turn and for a few milliseconds at most, so that
// a frame comes between the turns.
constexpr int cardsPerTurn = 8;
// 4 ms in nanoseconds, the unit nsecsElapsed counts in. The first card of a turn is built whatever
// it costs.
constexpr qint64 turnBudgetNs = 4'000'000;
// Built cards stay, so that scrolling back shows them at once, until there
// are this many; then those farthest from the view go (those within two
// screens of it always stay). Each card let go costs its removal from the
// window, so leaving a list, or changing its view, pays for all kept at once:
// 1,200 kept cards took 150 to 200 ms. Far from the view they hold no picture.
constexpr size_t defaultKeptCards = 100;
constexpr int emptyCardWidth = 320;

// A crumb that opens its folder; the last one is only text.
class CrumbLink final : public platform::PlainLabel
{
public:
    using PlainLabel::PlainLabel;

    // An empty function turns the label back into plain text, with the arrow cursor and no answer
    // to clicks. That is how a reused label changes from a link to the last crumb, the gap or a
    // spare.
    void setOnTap(std::function<void()> onTap)
    {
        m_onTap = std::move(onTap);
        setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

protected:
    // The release counts only inside the label, so a press that slides off it before letting go
    // opens nothing.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A copy: the tap can refit the bar, which gives this label a new one.
        if (event->button() == Qt::LeftButton && m_onTap && rect().contains(event->position().toPoint())) {
            const std::function<void()> tap = m_onTap;
            tap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// The crumbs of the shown folder on one line, cut to the width they are
// given (see fitCrumbs); a click on any crumb but the last opens it.
// The bar places its labels itself and only ever reuses them: a refit runs
// inside resize events, which a layout can send while a label's own show is
// still running, so deleting a label there would free it under its caller.
class CrumbBar final : public QWidget
{
public:
    // The free pixels on each side of a separator, between it and the crumb next to it.
    static constexpr int spacing = 6;

    explicit CrumbBar(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"crumbBar"_s);
        // With the width ignored and a width hint of 0, long folder names never widen the page:
        // the bar takes what the row leaves it and cuts the crumbs to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    // Takes the new callback even when the crumbs are the same and nothing is refitted. This works
    // because the labels read m_onOpen at the moment of the click and hold no copy of it.
    void setCrumbs(QList<BreadcrumbEntry> crumbs, std::function<void(const BreadcrumbEntry&)> onOpen)
    {
        m_onOpen = std::move(onOpen);
        if (crumbs == m_crumbs && m_fitted.isValid())
            return;
        m_crumbs = std::move(crumbs);
        // A widget's size is never invalid, so this keeps refit from returning early when only the
        // crumbs have changed and not the size.
        m_fitted = QSize();
        refit();
    }
    [[nodiscard]] QSize sizeHint() const override { return {0, QFontMetrics(appFont(13, 600)).height()}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        refit();
    }

private:
    // Asks fitCrumbs for the pieces that fit the present width and lays them out from left to
    // right, piece i on label i with separator i - 1 before it. It does nothing when the size is
    // the one already fitted, so repeated resize events cost little.
    void refit()
    {
        if (size() == m_fitted)
            return;
        m_fitted = size();
        QStringList names;
        for (const BreadcrumbEntry& c : m_crumbs)
            names << c.name;
        const QFont normal = appFont(13);
        const QFont last = appFont(13, 600);
        // With a "›" 5 pixels wide this is 5 + 1 + 12 = 18: a gap of 6, a label of 6 and another
        // gap of 6. fitCrumbs reckons with the same 18, so the steps of x below must add up to it.
        const int separator = QFontMetrics(normal).horizontalAdvance(u"›"_s) + 1 + 2 * spacing;
        const QList<CrumbPiece> pieces = fitCrumbs(names, QFontMetrics(normal), QFontMetrics(last), separator, width());
        int x = 0;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const CrumbPiece& piece = pieces[i];
            if (i > 0) {
                QLabel* sep = separatorAt(i - 1);
                sep->setGeometry(x, 0, separator - 2 * spacing, height());
                sep->setVisible(true);
                x += separator - spacing;
            }
            // The gap's index of -1 would match the last index of an empty list, but fitCrumbs
            // gives no pieces for no names, so the loop does not run then.
            const bool isLast = piece.index == int(m_crumbs.size()) - 1;
            std::function<void()> open;
            if (piece.index >= 0 && !isLast) {
                // The crumb is captured by value and m_onOpen is copied before the call, because
                // opening a folder can lead back to setCrumbs, which replaces m_crumbs and
                // m_onOpen while this still runs.
                open = [this, crumb = m_crumbs[piece.index]] {
                    if (const auto onOpen = m_onOpen)
                        onOpen(crumb);
                };
            }
            CrumbLink* link = linkAt(i);
            link->setObjectName(piece.index < 0 ? u"crumbGap"_s : isLast ? u"crumbCurrent"_s : u"crumb"_s);
            link->setText(piece.text);
            link->setOnTap(std::move(open));
            link->setFont(isLast ? last : normal);
            link->setStyleSheet(isLast ? u"color: #F1F5F9;"_s : u"color: #94A3B8;"_s);
            // A cut crumb gets its whole name as the tool tip, a crumb shown whole the empty text.
            // The gap's index lies outside the names, so value() falls back to the piece's own
            // text there.
            platform::ToolTip::attach(
                link, piece.text != names.value(piece.index) ? names.value(piece.index, piece.text) : QString());
            link->setGeometry(x, 0, piece.width, height());
            link->setVisible(true);
            x += piece.width + spacing;
        }
        // Spares stay hidden, and unnamed so that nobody takes them for crumbs.
        for (qsizetype i = pieces.size(); i < m_links.size(); ++i) {
            m_links[i]->setVisible(false);
            m_links[i]->setObjectName(u"crumbSpare"_s);
            m_links[i]->setOnTap({});
        }
        // Pieces need one separator fewer than their number: three pieces use 0 and 1, and hiding
        // starts at 2. The max keeps the start at 0 when there are no pieces at all.
        for (qsizetype i = std::max<qsizetype>(0, pieces.size() - 1); i < m_separators.size(); ++i)
            m_separators[i]->setVisible(false);
    }

    // Grows the pool until it holds index i. The labels are children of the bar and stay in the
    // list for its whole life, so their pointers stay valid; a new one is hidden until refit shows
    // it.
    CrumbLink* linkAt(qsizetype i)
    {
        while (m_links.size() <= i)
            m_links << new CrumbLink(this);
        return m_links[i];
    }

    // Grows like linkAt, but sets font and colour only once, since separators all look the same,
    // while a link may change its role at each refit.
    QLabel* separatorAt(qsizetype i)
    {
        while (m_separators.size() <= i) {
            auto* sep = new platform::PlainLabel(u"›"_s, this);
            sep->setStyleSheet(u"color: #64748B;"_s);
            sep->setFont(appFont(13));
            m_separators << sep;
        }
        return m_separators[i];
    }

    QList<BreadcrumbEntry> m_crumbs;
    std::function<void(const BreadcrumbEntry&)> m_onOpen;
    QList<CrumbLink*> m_links;
    QList<QLabel*> m_separators;
    QSize m_fitted; // invalid: not placed yet
};

// One line of large text, cut with an ellipsis.
class ElidedTitle final : public QWidget
{
public:
    // The ignored width lets the buttons beside it keep theirs however long the name is. The name
    // itself is kept whole; paintEvent cuts it for the width of that moment, so a resize needs no
    // new text.
    explicit ElidedTitle(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"folderTitle"_s);
        setFont(appFont(24, 700));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(36);
    }
    void setText(const QString& text)
    {
        m_text = text;
        update();
    }
    [[nodiscard]] QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(font()).elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

QString buttonStyle(bool active)
{
    return active ? u"QPushButton { color: white; background: rgba(96,165,250,0.28); border: none;"
                    " border-radius: 8px; padding: 6px 12px; font-size: 13px; font-weight: 600; }"_s
                  : u"QPushButton { color: #CBD5E1; background: transparent; border: none;"
                    " border-radius: 8px; padding: 6px 12px; font-size: 13px; }"
                    " QPushButton:hover { background: rgba(255,255,255,0.08); }"_s;
}

QString outlineButtonStyle()
{
    return u"QPushButton { color: #E2E8F0; background: rgba(255,255,255,0.06); border: 1px solid "
           u"rgba(255,255,255,0.14);"
           " border-radius: 10px; padding: 7px 14px; font-size: 13px; }"
           " QPushButton:hover { background: rgba(255,255,255,0.12); }"_s;
}

// The squares reach from 5 to 14 and from 18 to 27 in a picture of 32 pixels. The margin of 5 on
// each side leaves room for the pen, which goes 1.25 pixels beyond the rectangles.
QIcon gridIcon(const QColor& colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.5));
    for (const QRectF& r : {QRectF(5, 5, 9, 9), QRectF(18, 5, 9, 9), QRectF(5, 18, 9, 9), QRectF(18, 18, 9, 9)})
        p.drawRoundedRect(r, 2, 2);
    return QIcon(pixmap);
}

QPushButton* makeButton(const QString& text, const QIcon& icon, QWidget* parent)
{
    auto* b = new QPushButton(icon, text, parent);
    b->setCursor(Qt::PointingHandCursor);
    // A click on such a button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(16, 16));
    return b;
}

// A failed write tells why, after the action's word.
std::function<void(const AppException&)> failureToast(QPointer<NoteListView> self, const QString& action)
{
    // The answer to a write can come after the view has gone; the guarded pointer is then null and
    // the message is dropped.
    return [self, action](const AppException& e) {
        if (self)
            ToastUtils::showError(self, action + e.message());
    };
}

} // namespace

NoteListView::NoteListView(std::optional<QString> folderId, QString folderName, QList<BreadcrumbEntry> crumbs,
                           std::function<void(QString, QString)> onOpenFolder, std::function<void(QString)> onOpenNote,
                           std::function<void()> onCreateNote, std::function<void()> onAiGenerate, QWidget* parent)
    : QWidget(parent)
    , m_folderId(std::move(folderId))
    , m_folderName(std::move(folderName))
    , m_crumbs(std::move(crumbs))
    , m_onOpenFolder(std::move(onOpenFolder))
    , m_onOpenNote(std::move(onOpenNote))
    , m_onCreateNote(std::move(onCreateNote))
    , m_onAiGenerate(std::move(onAiGenerate))
    , m_keptCards(defaultKeptCards)
{
    setObjectName(u"noteListView"_s);
    // Carries on what one turn left unbuilt. It fires on a later pass of the event loop, this time
    // with the margin around the view, and realizeCells starts it again until no card is left to
    // build.
    m_realizeTimer = new QTimer(this);
    m_realizeTimer->setSingleShot(true);
    m_realizeTimer->setInterval(0);
    m_realizeTimer->callOnTimeout(this, [this] { realizeCells(true); });
    m_turnEnd = new QTimer(this); // started first, it ends the turn before the next one's cards
    m_turnEnd->setSingleShot(true);
    m_turnEnd->setInterval(0);
    if (parent) {
        build(platform::ProviderScope::of(this));
        return;
    }
    // Without a parent there is no widget above this one in which to look for the scope, so the
    // building waits for the event loop, by when the caller can have placed the view. Until then
    // m_scope is null and the pages do not exist, which is why setFolder and rebuild check it.
    QMetaObject::invokeMethod(
        this, [this] { build(platform::ProviderScope::of(this)); }, Qt::QueuedConnection);
}

void NoteListView::build(platform::ProviderScope& scope)
{
    if (m_scope)
        return;
    m_scope = &scope;
    // Must follow the line that sets m_scope: the default savePlan copies that pointer when it is
    // made.
    m_ui = defaultUi();
    m_stack = new QStackedLayout(this);

    m_loadingPage = new QWidget(this);
    auto* loading = new QVBoxLayout(m_loadingPage);
    auto* ring = new Spinner(28, QColor(0xFF60A5FA), m_loadingPage);
    ring->setObjectName(u"loadingRing"_s);
    loading->addWidget(ring, 0, Qt::AlignCenter);

    m_errorPage = new QWidget(this);
    auto* error = new QVBoxLayout(m_errorPage);
    error->addStretch(1);
    m_errorLabel = new platform::PlainLabel(m_errorPage);
    m_errorLabel->setObjectName(u"loadError"_s);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setFont(appFont(14));
    m_errorLabel->setStyleSheet(u"color: #F87171;"_s);
    error->addWidget(m_errorLabel);
    auto* retryButton = makeButton(u"重试"_s, AppIcons::icon(AppIcon::review, QColor(0xFFE2E8F0)), m_errorPage);
    retryButton->setObjectName(u"retryButton"_s);
    retryButton->setStyleSheet(outlineButtonStyle());
    connect(retryButton, &QPushButton::clicked, this, &NoteListView::retry);
    error->addSpacing(12);
    error->addWidget(retryButton, 0, Qt::AlignCenter);
    error->addStretch(1);

    m_mainPage = new QWidget(this);
    buildHead();

    m_stack->addWidget(m_loadingPage);
    m_stack->addWidget(m_errorPage);
    m_stack->addWidget(m_mainPage);
    // Last, because it runs onData at once, and that uses the pages, labels and scroll area made
    // above.
    watchFolder();
}

void NoteListView::buildHead()
{
    auto* layout = new QVBoxLayout(m_mainPage);
    layout->setContentsMargins(pageMarginH, 22, pageMarginH, 0);
    layout->setSpacing(14);

    auto* crumbRow = new QHBoxLayout;
    crumbRow->setSpacing(16);
    m_crumbBar = new CrumbBar(m_mainPage);
    crumbRow->addWidget(m_crumbBar, 1);
    // The counts are never cut: the crumbs give way to them.
    m_counts = new platform::PlainLabel(QString(), m_mainPage);
    m_counts->setObjectName(u"countsText"_s);
    m_counts->setFont(appFont(13));
    m_counts->setStyleSheet(u"color: #94A3B8;"_s);
    m_counts->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    crumbRow->addWidget(m_counts);
    layout->addLayout(crumbRow);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* title = new ElidedTitle(m_mainPage);
    m_title = title;
    head->addWidget(title, 1);

    auto* modeSwitch = new QWidget(m_mainPage);
    // The style below goes by this name. Without a selector the background would pass on to the
    // two buttons inside as well.
    modeSwitch->setObjectName(u"modeSwitch"_s);
    modeSwitch->setStyleSheet(u"#modeSwitch { background: rgba(255,255,255,0.06); border-radius: 10px; }"_s);
    auto* switchRow = new QHBoxLayout(modeSwitch);
    switchRow->setContentsMargins(3, 3, 3, 3);
    switchRow->setSpacing(2);
    m_listButton = makeButton(u"列表"_s, AppIcons::icon(AppIcon::text, QColor(0xFFE2E8F0)), modeSwitch);
    m_listButton->setObjectName(u"listModeButton"_s);
    m_gridButton = makeButton(u"网格"_s, gridIcon(QColor(0xFFE2E8F0)), modeSwitch);
    m_gridButton->setObjectName(u"gridModeButton"_s);
    switchRow->addWidget(m_listButton);
    switchRow->addWidget(m_gridButton);
    connect(m_listButton, &QPushButton::clicked, this, [this] { setViewMode(NoteViewMode::list); });
    connect(m_gridButton, &QPushButton::clicked, this, [this] { setViewMode(NoteViewMode::grid); });
    head->addWidget(modeSwitch);

    m_sortButton = makeButton(QString(), AppIcons::icon(AppIcon::schedule, QColor(0xFFE2E8F0)), m_mainPage);
    m_sortButton->setObjectName(u"sortButton"_s);
    m_sortButton->setStyleSheet(outlineButtonStyle());
    connect(m_sortButton, &QPushButton::clicked, this, &NoteListView::toggleSort);
    head->addWidget(m_sortButton);

    m_detailButton = makeButton(QString(), AppIcons::icon(AppIcon::info, QColor(0xFFE2E8F0)), m_mainPage);
    m_detailButton->setObjectName(u"detailButton"_s);
    m_detailButton->setStyleSheet(outlineButtonStyle());
    connect(m_detailButton, &QPushButton::clicked, this, &NoteListView::toggleDetail);
    head->addWidget(m_detailButton);

    auto* ai = makeButton(u"AI 生成笔记"_s, AppIcons::icon(AppIcon::sparkle, Qt::white), m_mainPage);
    ai->setObjectName(u"aiGenerateButton"_s);
    ai->setStyleSheet(u"QPushButton { color: white; border: none; border-radius: 10px; padding: 7px 16px;"
                      " font-size: 13px; font-weight: 600; background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                      " stop:0 #3B82F6, stop:1 #6366F1); }"
                      " QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                      " stop:0 #60A5FA, stop:1 #818CF8); }"_s);
    connect(ai, &QPushButton::clicked, this, [this] {
        if (m_onAiGenerate)
            m_onAiGenerate();
    });
    head->addWidget(ai);
    layout->addLayout(head);

    // A second stack inside the main page, for the list or the empty state, so that the head with
    // its crumbs and buttons stays in view when the folder is empty.
    m_body = new QStackedWidget(m_mainPage);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(u"noteListScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // relayout gives the content its size and places the cells by hand, so the scroll area must
    // not fit the content to the view itself.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar keeps a gutter of its own so that full-width cards never touch it.
    m_scroll->setStyleSheet(
        u"QScrollArea { background: transparent; }"
        " QScrollBar:vertical { background: transparent; width: 14px; margin: 0 0 0 6px; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,0.18); border-radius: 4px; min-height: 40px; }"
        " QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.3); }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"_s);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent, since setWidget takes ownership of it.
    m_content = new QWidget;
    m_content->setObjectName(u"noteListContent"_s);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turned it on; the page's sky shows through
    // The view's width also changes without a resize of this widget, when the scroll bar comes or
    // goes; eventFilter catches that.
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &NoteListView::realize);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(u"emptyState"_s);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addStretch(1);
    auto* icon = new platform::PlainLabel(m_empty);
    // Sized in device pixels, with the ratio set, so that the drawing goes on in plain units and
    // stays sharp: at a ratio of 1.5 the picture has 72 pixels a side and still shows as 48.
    QPixmap folderPicture(QSize(48, 48) * devicePixelRatioF());
    folderPicture.setDevicePixelRatio(devicePixelRatioF());
    folderPicture.fill(Qt::transparent);
    {
        // The block ends the painter, and with it the drawing, before the label gets the picture.
        QPainter p(&folderPicture);
        p.setRenderHint(QPainter::Antialiasing);
        paintFolderGlyph(p, QRectF(2, 2, 44, 44), QColor(0xFF64748B));
    }
    icon->setPixmap(folderPicture);
    empty->addWidget(icon, 0, Qt::AlignCenter);
    auto* text = new platform::PlainLabel(u"还没有文件夹或笔记"_s, m_empty);
    text->setFont(appFont(15));
    text->setStyleSheet(u"color: #94A3B8;"_s);
    empty->addWidget(text, 0, Qt::AlignCenter);
    empty->addSpacing(16);
    auto* create = new NewNoteCard(
        [this] {
            if (m_onCreateNote)
                m_onCreateNote();
        },
        NoteCardForm::compact, m_empty);
    create->setFixedWidth(emptyCardWidth);
    empty->addWidget(create, 0, Qt::AlignCenter);
    // With a stretch of 1 above and 2 below, the group sits over the middle: of 300 spare pixels,
    // 100 go above it and 200 below.
    empty->addStretch(2);

    m_body->addWidget(m_scroll);
    m_body->addWidget(m_empty);
    layout->addWidget(m_body, 1);
}

// The dialogs, the plan picker and the plan's saving as the view uses them unless setUi puts
// others in their place. pickPlan hands back a function that closes the popup.
NoteListUi NoteListView::defaultUi()
{
    NoteListUi ui;
    ui.rename = [](QWidget* anchor, const QString& initialName, NameAnswer answer) {
        RenameDialog::ask(anchor, u"重命名文件夹"_s, u"保存"_s, initialName, std::move(answer));
    };
    ui.pickPlan = [](QWidget* anchor, std::function<void(const ReviewPlan&)> onSelected,
                     std::function<void()> onManage) -> std::function<void()> {
        // The popup can close by itself before the returned function is called, so that function
        // holds a guarded pointer and then does nothing.
        QPointer<ReviewPlanPickerPopup> picker = ReviewPlanPickerPopup::open(anchor, std::move(onSelected),
                                                                             std::move(onManage));
        return [picker] {
            if (picker)
                platform::OverlayHost::closeLayerOf(picker);
        };
    };
    ui.savePlan = [scope = m_scope](const QStringList& ids, const NotePlanArguments& a, std::function<void()> done,
                                    std::function<void(const AppException&)> failed) {
        scope->read(reviewTaskGatewayProvider)
            .saveOrUpdateByFolderIds(ids, a.algorithmType, a.nextReviewTime, a.planId, std::move(done),
                                     std::move(failed));
    };
    return ui;
}

// Takes over only the functions that are set and leaves the others as they are. Call it after
// build, which fills m_ui with the defaults and would overwrite anything set earlier.
void NoteListView::setUi(NoteListUi ui)
{
    if (ui.rename)
        m_ui.rename = std::move(ui.rename);
    if (ui.pickPlan)
        m_ui.pickPlan = std::move(ui.pickPlan);
    if (ui.savePlan)
        m_ui.savePlan = std::move(ui.savePlan);
}

// No id and an empty id count as the same folder. For the same folder only the head changes, so
// the cards and the scroll position stay. Before build the values are merely stored; build then
// starts with them.
void NoteListView::setFolder(std::optional<QString> folderId, QString folderName, QList<BreadcrumbEntry> crumbs)
{
    const bool sameFolder = folderId.value_or(QString()) == m_folderId.value_or(QString());
    m_folderId = std::move(folderId);
    m_folderName = std::move(folderName);
    m_crumbs = std::move(crumbs);
    if (!m_scope)
        return;
    if (sameFolder) {
        updateHead();
        return;
    }
    watchFolder();
}

void NoteListView::watchFolder()
{
    // m_watch is the object the subscription is tied to. Each folder gets a new one, so that the
    // former folder's changes no longer reach onData; the first time it is null and the delete
    // does nothing.
    delete m_watch;
    m_watch = new QObject(this);
    // Without a shown order onData cannot take the new folder's rows for a continuation of the old
    // ones, and goes to rebuild.
    m_shownOrder.reset();
    m_scroll->verticalScrollBar()->setValue(0);
    m_scope->watch(folderPagesProvider(m_folderId), m_watch, [this] { onData(); });
    onData();
}

// Looked up by the present folder id at each call and never kept. A callback that uses it after a
// wait therefore reaches the folder shown by then, not the one it started from.
FolderPagesNotifier& NoteListView::notifier() const
{
    return m_scope->read(folderPagesProvider(m_folderId));
}

QDateTime NoteListView::now() const
{
    return m_scope->read(platform::deviceClockProvider).now();
}

// Runs on each change of the folder's state and once by hand after a switch or a retry. An error
// is looked at before the value, so a state holding both shows the error page. Rows are taken into
// m_pages only when no drag is running.
void NoteListView::onData()
{
    // A list made again (a retry, an invalidation) starts in its own order.
    notifier().setOrder(m_sortByReviewTime);
    const FolderPagesState& state = notifier().state();
    if (state.hasError()) {
        // This phase, like loading, also makes the next good data go through rebuild, even when
        // its order equals the one shown before.
        m_phase = Phase::error;
        m_error = state.error;
        m_errorLabel->setText(errorText());
        m_stack->setCurrentWidget(m_errorPage);
        return;
    }
    if (!state.value) {
        m_phase = Phase::loading;
        m_stack->setCurrentWidget(m_loadingPage);
        return;
    }
    if (m_dragging) {
        // The cells stand for the rows shown until the drag ends; the new
        // rows are taken then.
        m_dataPending = true;
        return;
    }
    m_pages = *state.value;
    m_stack->setCurrentWidget(m_mainPage);
    // The cells may stay only if they were made for this folder and each cell's row number still
    // means the same row. A shown order, a phase other than loading or error, and an equal or
    // continued order together stand for that.
    if (m_shownOrder && m_phase != Phase::loading && m_phase != Phase::error
        && (*m_shownOrder == m_pages.order || continuesEarlyOrder(*m_shownOrder, m_shownKnown, m_pages.order))) {
        // The whole order after the early one: the cells and cards made stay.
        m_shownOrder = m_pages.order;
        m_shownKnown = m_pages.knownKeys;
        updateHead();
        followPages();
        return;
    }
    rebuild();
}

QString NoteListView::errorText() const
{
    return u"加载失败："_s + m_error;
}

// The ready-made number of due notes serves only for an early order, and only while the day it was
// counted for is still today. After midnight, or once the whole order is there, the notes are
// counted from the order itself.
QString NoteListView::countsText() const
{
    const qint64 today = startOfLocalDay(now());
    const bool early = m_pages.knownKeys >= 0 && m_pages.dueDay == today;
    return noteListCountsText(m_pages.order.size(), early ? m_pages.dueToday : notesDueToday(m_pages.order, today));
}

QList<FolderPlanTaskVo> NoteListView::shownRows() const
{
    return m_pages.loadedRows();
}

void NoteListView::setViewMode(NoteViewMode mode)
{
    if (m_viewMode == mode)
        return;
    m_viewMode = mode;
    rebuild();
}

void NoteListView::toggleSort()
{
    m_sortByReviewTime = !m_sortByReviewTime;
    updateHead();
    if (m_scope)
        notifier().setOrder(m_sortByReviewTime); // the cells follow the new order when it is back
}

void NoteListView::toggleDetail()
{
    m_showDetail = !m_showDetail;
    // A card takes the detail flag when it is made, and its height depends on it, so new cards are
    // needed and not just a new layout.
    rebuild();
}

void NoteListView::updateHead()
{
    // The counts first: their width decides the crumbs'. They are counted
    // again only for another order or day: a page's arrival brings neither.
    const qint64 today = startOfLocalDay(now());
    // Compares the address of the rows and not the rows themselves, so the check costs the same
    // for ten rows as for ten thousand.
    if (m_countedOrder.constData() != m_pages.order.constData() || m_countedOrder.size() != m_pages.order.size()
        || m_countedDay != today) {
        m_countedOrder = m_pages.order; // held, so that its address is not another order's
        m_countedDay = today;
        m_counts->setText(countsText());
    }
    // buildHead makes m_crumbBar as a CrumbBar and m_title as an ElidedTitle, so both casts hold;
    // another type there would break them.
    static_cast<CrumbBar*>(m_crumbBar)->setCrumbs(m_crumbs, [this](const BreadcrumbEntry& crumb) {
        if (m_onOpenFolder)
            m_onOpenFolder(crumb.id, crumb.name);
    });

    static_cast<ElidedTitle*>(m_title)->setText(m_folderName);
    m_listButton->setStyleSheet(buttonStyle(m_viewMode == NoteViewMode::list));
    m_gridButton->setStyleSheet(buttonStyle(m_viewMode == NoteViewMode::grid));
    m_sortButton->setText(m_sortByReviewTime ? u"按复习时间"_s : u"按更新时间"_s);
    m_detailButton->setText(m_showDetail ? u"详细"_s : u"简洁"_s);
    platform::ToolTip::attach(m_detailButton, m_showDetail ? u"收起详细信息"_s : u"显示复习计划、算法状态等详细信息"_s);
}

// Drops all cells and makes one for each row, then the create cell. It does nothing while the
// folder has no value: the data, when it comes, finds the loading or error phase and leads here
// again.
void NoteListView::rebuild()
{
    if (!m_scope || !notifier().state().value)
        return;
    if (m_dragging) {
        // The dragged card must outlive its drag; rebuild when it ends.
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    m_shownOrder = m_pages.order;
    m_shownKnown = m_pages.knownKeys;
    updateHead();
    clearCells();
    m_turnEnd->stop(); // the cards built this turn are gone: the new ones have a turn of their own
    if (m_pages.order.isEmpty()) {
        m_phase = Phase::empty;
        m_body->setCurrentWidget(m_empty);
        return;
    }
    m_phase = Phase::content;
    m_body->setCurrentWidget(m_scroll);
    m_cells.reserve(size_t(m_pages.order.size()) + 1);
    for (qsizetype i = 0; i < m_pages.order.size(); ++i) {
        m_cells.push_back(
            {m_pages.order.at(i).type == ContentType::folder ? Cell::Kind::folder : Cell::Kind::note, int(i), {}, {}});
    }
    // The create cell stands last and has no row. Since it comes after the rows, cell i always
    // stands for row i, which followPages and the paging in realizeCells rely on.
    m_cells.push_back({Cell::Kind::create, -1, {}, {}});
    // No view has a negative width, so relayout cannot take its short way out for unchanged
    // widths.
    m_cellsWidth = -1;
    relayout();
}

// Takes in newly arrived or changed rows without touching the order. A card whose row differs from
// the one it was made with is let go, and realizeCells builds it again from the new row; the other
// cards stay as they are.
void NoteListView::followPages()
{
    if (m_dragging) {
        m_rebuildPending = true;
        return;
    }
    bool heightsChanged = false;
    for (size_t& index : m_built) {
        Cell& cell = m_cells[index];
        const FolderPlanTaskVo* row = m_pages.rowAt(cell.row);
        const auto* card = qobject_cast<const GlassCard*>(cell.widget.data());
        const FolderPlanTaskVo* shown = nullptr;
        if (const auto* note = qobject_cast<const NoteItemCard*>(card))
            shown = &note->row();
        else if (const auto* folder = qobject_cast<const FolderCard*>(card))
            shown = &folder->row();
        // The create card is no GlassCard, so it shows no row and is passed over. A card whose
        // page is not loaded at the moment keeps showing the row it has.
        if (!row || !shown || *row == *shown)
            continue;
        platform::retireWidget(cell.widget.data());
        cell.widget.clear();
        // A negative height means not known: cellHeight works it out again in the next layout.
        cell.height = -1;
        heightsChanged = true;
    }
    std::erase_if(m_built, [this](size_t index) { return m_cells[index].widget.isNull(); });
    if (m_showDetail) {
        // A note's schedule decides its height in detail: estimates give way to the rows.
        for (auto page = m_pages.pages.cbegin(); page != m_pages.pages.cend(); ++page) {
            // Page 2 with 50 rows a page starts at cell 100. The loop goes by the page's own size,
            // since a page may hold fewer rows than that, and never past the last cell.
            const size_t first = size_t(page.key()) * size_t(m_pages.pageSize);
            for (size_t i = first; i < std::min(m_cells.size(), first + size_t(page->size())); ++i) {
                // Only estimated heights are dropped. cellHeight marks a height exact once it
                // comes from the row, so a page that is already taken in causes no further layout.
                if (m_cells[i].kind == Cell::Kind::note && !m_cells[i].exact && m_cells[i].height >= 0) {
                    m_cells[i].height = -1;
                    heightsChanged = true;
                }
            }
        }
    }
    if (heightsChanged && m_cellsWidth >= 0) {
        // Again a width no view has, so that relayout does its work although the real width is
        // unchanged.
        m_cellsWidth = -2; // lay out again with the heights kept
        relayout(true);
        return;
    }
    realize();
}

void NoteListView::clearCells()
{
    // A tapped card can be the one that opened what rebuilds the list.
    for (const size_t index : m_built)
        platform::retireWidget(m_cells[index].widget.data());
    m_built.clear();
    m_cells.clear();
}

int NoteListView::contentWidth() const
{
    return m_scroll ? m_scroll->viewport()->width() : 0;
}

NoteGridColumns NoteListView::columns() const
{
    return noteGridColumns(window()->width(), contentWidth());
}

QList<QRect> NoteListView::cellRects() const
{
    QList<QRect> rects;
    for (const Cell& cell : m_cells)
        rects << cell.rect;
    return rects;
}

int NoteListView::builtCardCount() const
{
    return int(std::count_if(m_built.begin(), m_built.end(),
                             [this](size_t index) { return !m_cells[index].widget.isNull(); }));
}

// Works out a height once and keeps it in the cell until someone sets it back to -1. sizing
// carries what one layout shares: the cell width, the time and the two usual note heights. exact
// ends up false only for a note in detail mode whose row is not loaded yet.
int NoteListView::cellHeight(Cell& cell, CellSizing& sizing)
{
    if (cell.height >= 0)
        return cell.height;
    const NoteCardForm form = m_viewMode == NoteViewMode::grid ? NoteCardForm::grid : NoteCardForm::compact;
    cell.exact = true;
    switch (cell.kind) {
    case Cell::Kind::folder:
        cell.height = FolderCard::heightFor(form);
        break;
    case Cell::Kind::note:
        // Without detail every note is as high as any other.
        if (const FolderPlanTaskVo* row = m_showDetail ? m_pages.rowAt(cell.row) : nullptr) {
            cell.height = NoteItemCard::heightFor(*row, form, m_showDetail, sizing.cellWidth, sizing.now);
            break;
        }
        {
            // Until the page is there: a note of the same kind with a plan's
            // usual figures, or without a plan, worked out once a layout.
            const bool planned = m_pages.order.at(cell.row).hasPlan;
            int& typical = planned ? sizing.typicalPlanned : sizing.typicalUnplanned;
            // Negative means not worked out in this layout yet. However many rows are missing, at
            // most two notes are measured for them, one with a plan and one without.
            if (typical < 0) {
                FolderPlanTaskVo note;
                note.type = ContentType::note;
                // The ids are set, though empty, to give the sample a task and a plan; left unset
                // they mean it has neither.
                if (planned) {
                    note.taskId = QString();
                    note.planId = QString();
                }
                typical = NoteItemCard::heightFor(note, form, m_showDetail, sizing.cellWidth, sizing.now);
            }
            cell.height = typical;
            cell.exact = !m_showDetail;
        }
        break;
    case Cell::Kind::create:
        // The other cards keep 4 pixels free above their frame to rise into, and this one does
        // not. Its cell is made that much higher and the card is set 4 pixels lower in it, which
        // brings its frame level with its neighbours'.
        cell.height = NewNoteCard::heightFor(form) + GlassCard::riseOffset;
        break;
    }
    return cell.height;
}

// Places all cells for the present width, moves the cards already built and then builds what is in
// view. keepPlace keeps the known heights and the card at the top of the view; without it every
// height is worked out again, as a new width calls for.
void NoteListView::relayout(bool keepPlace)
{
    if (m_cells.empty())
        return;
    int width = contentWidth();
    const int windowWidth = window()->width();
    // The window's width counts as well, since noteGridColumns chooses between one and two columns
    // by it, even when the view's own width has stayed the same.
    if (width == m_cellsWidth && windowWidth == m_cellsWindowWidth) {
        realize();
        return;
    }
    if (!keepPlace) {
        for (Cell& cell : m_cells)
            cell.height = -1;
    }
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The first card that reaches into the view, and how far it stands above its top.
    std::optional<std::pair<size_t, int>> anchor;
    // Read from the old rectangles, before place overwrites them. A card with its top at 480 in a
    // view scrolled to 500 gives -20; if the cards above it then grow by 60, its top lands at 540
    // and the bar is set to 560, so the card stays put on the screen. At the very top no anchor is
    // needed.
    if (keepPlace && bar->value() > 0) {
        const auto it = std::partition_point(m_cells.begin(), m_cells.end(),
                                             [&](const Cell& c) { return c.rect.bottom() < bar->value(); });
        if (it != m_cells.end())
            anchor = std::pair{size_t(it - m_cells.begin()), it->rect.top() - bar->value()};
    }
    const bool grid = m_viewMode == NoteViewMode::grid;
    const int rowGap = int(grid ? noteGridRowGap : noteListRowGap);
    // Places the cells for a width, from the top until one stands below
    // `until`; the height of what it placed.
    const auto place = [&](int placedWidth, int until) {
        const NoteGridColumns cols = grid ? noteGridColumns(windowWidth, placedWidth)
                                          : NoteGridColumns{1, double(placedWidth)};
        CellSizing sizing{int(cols.cellWidth), now()};
        int y = 0;
        for (size_t i = 0; i < m_cells.size(); i += size_t(cols.count)) {
            const size_t end = std::min(m_cells.size(), i + size_t(cols.count));
            // Every cell of a row gets the height of its tallest, so a row shares one top and one
            // bottom. The binary searches over m_cells need this: the bottoms must never fall from
            // one cell to the next.
            int rowHeight = 0;
            for (size_t j = i; j < end; ++j)
                rowHeight = std::max(rowHeight, cellHeight(m_cells[j], sizing));
            for (size_t j = i; j < end; ++j) {
                // For a content width of 660 in two columns the cells are (660 - 20) / 2 = 320
                // wide, and the second one starts at 320 + 20 = 340.
                const int x = int((j - i) * (cols.cellWidth + noteGridColumnGap));
                m_cells[j].rect = QRect(x, y, sizing.cellWidth, rowHeight);
            }
            y += rowHeight + rowGap;
            // Used by the trial below, which only asks whether the cells outgrow the view. The
            // cells after this point keep their old rectangles until the full placing.
            if (y > until)
                break;
        }
        // The loop leaves a gap after the last row as well, and 24 pixels of room take its place.
        // Two list rows of 50 end at y = 120, so the content is 120 - 10 + 24 = 134 high.
        return std::max(0, y - rowGap + 24);
    };
    // A list taller than the view is about to get its scroll bar, which
    // narrows the view: laid out for that width now, not again with every
    // card painted again once the bar shows.
    const int barWidth = bar->sizeHint().width();
    const int viewHeight = m_scroll->viewport()->height();
    // Applies only while the bar is hidden, may appear, and would take room from the view; a
    // transient bar lies over it. The trial placing comes last, as the only costly test.
    if (m_scroll->viewport()->width() >= m_scroll->width()
        && m_scroll->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        && !bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar) && width > barWidth
        && place(width, viewHeight) > viewHeight) {
        // With a view of 900 and a bar of 14 the cells are laid out for 886. Once the bar shows,
        // the view reports 886, relayout finds the width it already has and stops early.
        width -= barWidth;
        if (!keepPlace) {
            // The trial has worked out heights for the wider cells, which no longer hold.
            for (Cell& cell : m_cells)
                cell.height = -1;
        }
    }
    const int height = place(width, std::numeric_limits<int>::max());
    m_cellsWidth = width;
    m_cellsWindowWidth = windowWidth;
    m_content->resize(width, height);
    for (const size_t index : m_built) {
        Cell& cell = m_cells[index];
        if (!cell.widget)
            continue;
        if (cell.kind == Cell::Kind::create)
            cell.widget->setGeometry(cell.rect.adjusted(0, GlassCard::riseOffset, 0, 0));
        else
            cell.widget->setGeometry(cell.rect);
    }
    // Only after the content has its new size, because the bar's range follows that size and
    // setValue cuts the value to the range.
    if (anchor)
        bar->setValue(m_cells[anchor->first].rect.top() - anchor->second);
    // Needed even though moving the bar already leads to it: setValue sends no signal when the
    // value stays the same.
    realize();
}

// What scrolling and layout call: it builds the cards in sight and leaves those beyond to the
// timer's turns.
void NoteListView::realize()
{
    realizeCells(false);
}

// Gives cells near the view their cards, lets go of far ones and asks for the pages around them.
// It needs the cells laid out from top to bottom, as it finds its range by binary search, so that
// a scroll step need not walk the whole list.
void NoteListView::realizeCells(bool withMargin)
{
    if (m_cells.empty())
        return;
    const int value = m_scroll->verticalScrollBar()->value();
    const int viewHeight = m_scroll->viewport()->height();
    const int top = value - realizeMargin;
    const int bottom = value + viewHeight + realizeMargin;
    const auto cellsFrom = [&](int y) {
        return size_t(
            std::partition_point(m_cells.begin(), m_cells.end(), [y](const Cell& c) { return c.rect.bottom() < y; })
            - m_cells.begin());
    };
    // A few cards a turn, those in sight first, then those beyond it: a
    // screenful built at once would hold up a frame. The turn is shared by
    // every call until the loop turns: a page's arrival and the layout it
    // brings build no more than one call alone.
    if (!m_turnEnd->isActive()) {
        m_turnSpent.start();
        m_turnBuilt = 0;
        m_turnEnd->start();
    }
    // Without the margin there is always something left to look at, so the timer starts and its
    // turn takes care of the margin.
    bool left = !withMargin;
    const auto build = [&](int from, int to) {
        for (size_t i = cellsFrom(from); i < m_cells.size() && m_cells[i].rect.top() <= to; ++i) {
            Cell& cell = m_cells[i];
            if (cell.widget || (cell.kind != Cell::Kind::create && !m_pages.rowAt(cell.row)))
                continue; // a row whose page is on its way waits for it
            // The time counts only after the first card, so one slow card cannot stop the building
            // for good. With cards of 3 ms each, the second still starts at 3 ms, while the third
            // would start at 6 ms and is left for the next turn.
            if (m_turnBuilt == cardsPerTurn || (m_turnBuilt > 0 && m_turnSpent.nsecsElapsed() > turnBudgetNs)) {
                left = true;
                return;
            }
            ++m_turnBuilt;
            cell.widget = createCell(cell);
            if (cell.kind == Cell::Kind::create)
                cell.widget->setGeometry(cell.rect.adjusted(0, GlassCard::riseOffset, 0, 0));
            else
                cell.widget->setGeometry(cell.rect);
            // A child made after its parent was shown stays hidden until it is shown itself.
            cell.widget->show();
            m_built.push_back(i);
        }
    };
    build(value, value + viewHeight);
    if (withMargin)
        build(top, bottom);
    // The next turn on a timer, not a posted call: posted calls run on in
    // the same pass of the loop, before the frame.
    if (left && !m_realizeTimer->isActive())
        m_realizeTimer->start();
    // The kept range is wider than the built one, so scrolling to and fro does not drop and
    // rebuild the same cards. For a view of 800 at 3000, cards are built from 2600 to 4200 and
    // kept at least from 1000 to 5800.
    const int keepTop = top - 2 * viewHeight;
    const int keepBottom = bottom + 2 * viewHeight;
    if (!m_dragging && m_built.size() > m_keptCards)
        letGoFarCards(keepTop, keepBottom);
    // Cards kept far from the view keep their widgets, not their pictures.
    for (const size_t index : m_built) {
        const Cell& cell = m_cells[index];
        if (cell.rect.bottom() >= keepTop && cell.rect.top() <= keepBottom)
            continue;
        if (auto* card = qobject_cast<GlassCard*>(cell.widget.data()); card && card->hasRestPicture())
            card->dropRestPicture();
    }
    // The pages of a screenful beyond the built cards are asked for ahead.
    const qsizetype rows = m_pages.order.size();
    if (rows == 0 || !m_scope)
        return;
    const auto cellsUpTo = [&](int y) {
        return qsizetype(
            std::partition_point(m_cells.begin(), m_cells.end(), [y](const Cell& c) { return c.rect.top() <= y; })
            - m_cells.begin());
    };
    // Cell numbers serve as row numbers here. The create cell has number rows, and a search may
    // end even beyond it, so both ends are cut to rows - 1; last never falls below first.
    const qsizetype first = std::min(qsizetype(cellsFrom(top - viewHeight)), rows - 1);
    const qsizetype last = std::clamp(cellsUpTo(bottom + viewHeight) - 1, first, rows - 1);
    notifier().showRows(first, last);
}

// The distance is 0 for a card within the kept range and otherwise the pixels between the two.
void NoteListView::letGoFarCards(int keepTop, int keepBottom)
{
    const auto distance = [&](size_t index) {
        const QRect& rect = m_cells[index].rect;
        return std::max({0, keepTop - rect.bottom(), rect.top() - keepBottom});
    };
    // Cells without a widget go first, so that the limit and the choice below count only real
    // cards.
    std::erase_if(m_built, [this](size_t index) { return m_cells[index].widget.isNull(); });
    if (m_built.size() <= m_keptCards)
        return;
    // The kept number nearest the view stay, and any near it; the others go.
    const auto kept = m_built.begin() + std::ptrdiff_t(m_keptCards);
    // Puts the nearest ones in front without sorting them all. With 130 cards and a limit of 100,
    // the farthest 30 are looked at; if 10 of them lie in the kept range, 20 go and 110 stay.
    // m_built is no longer in cell order afterwards, so nothing may rely on that.
    std::nth_element(m_built.begin(), kept, m_built.end(),
                     [&](size_t a, size_t b) { return distance(a) < distance(b); });
    for (auto it = kept; it != m_built.end(); ++it) {
        if (distance(*it) == 0)
            continue;
        platform::retireWidget(m_cells[*it].widget.data());
        m_cells[*it].widget.clear();
    }
    std::erase_if(m_built, [this](size_t index) { return m_cells[index].widget.isNull(); });
}

QWidget* NoteListView::createCell(const Cell& cell)
{
    const NoteCardForm form = m_viewMode == NoteViewMode::grid ? NoteCardForm::grid : NoteCardForm::compact;
    if (cell.kind == Cell::Kind::create) {
        return new NewNoteCard(
            [this] {
                if (m_onCreateNote)
                    m_onCreateNote();
            },
            form, m_content);
    }
    // The row must be loaded, which realizeCells checks before it calls this. The copy goes into
    // the callbacks, so they keep working on the row the card shows even after m_pages has been
    // replaced.
    const FolderPlanTaskVo row = *m_pages.rowAt(cell.row);
    const auto onMenu = [this, row](QPoint globalPos) { showMenu(row, globalPos); };
    GlassCard* card = nullptr;
    if (cell.kind == Cell::Kind::folder) {
        card = new FolderCard(
            row,
            [this, row] {
                if (m_onOpenFolder)
                    m_onOpenFolder(row.id.value_or(QString()), row.title);
            },
            onMenu, [this, row](const FolderPlanTaskVo& dragged) { dropOnFolder(row, dragged); }, form, m_content);
    } else {
        card = new NoteItemCard(
            row,
            [this, row] {
                if (m_onOpenNote)
                    m_onOpenNote(row.id.value_or(QString()));
            },
            onMenu, form, m_showDetail, now(), m_content);
    }
    connect(card, &GlassCard::dragStarted, this, [this] { m_dragging = true; });
    connect(card, &GlassCard::dragFinished, this, [this] {
        m_dragging = false;
        if (m_rebuildPending || m_dataPending) {
            // Put off to a later turn of the loop, since the card that sends this signal is still
            // running its own code and the rebuild would let go of it.
            QTimer::singleShot(0, this, [this] {
                // Data first: onData may rebuild by itself, which clears m_rebuildPending and
                // saves the second one. The flag is cleared before the call, so that onData can
                // set it again if it has to wait once more.
                if (std::exchange(m_dataPending, false))
                    onData();
                if (m_rebuildPending)
                    rebuild();
            });
        }
    });
    return card;
}

void NoteListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool NoteListView::eventFilter(QObject* watched, QEvent* event)
{
    // The view is resized while the scroll area is still arranging its parts, and relayout resizes
    // the content in turn, so it waits for the next turn of the loop. If the widths turn out
    // unchanged it only builds missing cards.
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { relayout(); });
    return QWidget::eventFilter(watched, event);
}

// The keys given here are the ones runNoteAction and runFolderAction compare with; a key changed
// in one place only would make its entry do nothing.
std::vector<platform::MenuEntry> NoteListView::menuEntries(ContentType type)
{
    if (type == ContentType::note)
        return {appMenuItem(u"setPlan"_s, u"设置复习计划"_s, AppIcon::schedule, menuAccentColour),
                appMenuItem(u"edit"_s, u"修改"_s, AppIcon::pencil),
                appDangerItem(u"delete"_s, u"删除"_s, AppIcon::trash)};
    return {appMenuItem(u"rename"_s, u"重命名"_s, AppIcon::rename),
            appDangerItem(u"delete"_s, u"删除"_s, AppIcon::trash)};
}

void NoteListView::showMenu(const FolderPlanTaskVo& row, QPoint globalPos)
{
    QPointer<NoteListView> self(this);
    const QPoint at = window()->mapFromGlobal(globalPos);
    // The callback holds its own copy of the row, as the card and the rows can be replaced while
    // the menu is open. No key means that nothing was chosen.
    platform::OverlayHost::of(this).showMenu(at, menuEntries(row.type), [self, row](std::optional<QString> key) {
        if (!self || !key)
            return;
        if (row.type == ContentType::note)
            self->runNoteAction(row, *key);
        else
            self->runFolderAction(row, *key);
    });
}

void NoteListView::runNoteAction(const FolderPlanTaskVo& note, const QString& key)
{
    if (key == u"setPlan"_s)
        setPlan(note);
    else if (key == u"edit"_s && m_onOpenNote)
        m_onOpenNote(note.id.value_or(QString()));
    else if (key == u"delete"_s)
        confirmDelete(note);
}

void NoteListView::runFolderAction(const FolderPlanTaskVo& folder, const QString& key)
{
    if (key == u"rename"_s)
        rename(folder);
    else if (key == u"delete"_s)
        confirmDelete(folder);
}

void NoteListView::setPlan(const FolderPlanTaskVo& note)
{
    QPointer<NoteListView> self(this);
    // The callbacks need the function that closes the picker, but pickPlan returns it only after
    // it has taken them. They share this holder, which is filled on return and is empty if a
    // callback runs before that.
    auto close = std::make_shared<std::function<void()>>();
    const QString noteId = note.id.value_or(QString());
    *close = m_ui.pickPlan(
        this,
        [self, close, noteId](const ReviewPlan& plan) {
            // Before the check of self, so the picker closes even when the view has gone.
            if (*close)
                (*close)();
            if (!self)
                return;
            const NotePlanArguments arguments = notePlanArguments(plan, self->now().toMSecsSinceEpoch());
            self->m_ui.savePlan(
                {noteId}, arguments,
                [self] {
                    if (!self)
                        return;
                    // The plan is saved through the gateway and not through the notifier, so the
                    // rows have to be fetched again for the new schedule to show.
                    self->notifier().refresh();
                    ToastUtils::showSuccess(self, u"已设置复习计划"_s);
                },
                failureToast(self, tree_texts::setPlanFailed));
        },
        [self, close] {
            if (*close)
                (*close)();
            if (self)
                self->m_scope->read(desktopNavIndexProvider).setState(navIndex::planList);
        });
}

void NoteListView::rename(const FolderPlanTaskVo& folder)
{
    QPointer<NoteListView> self(this);
    m_ui.rename(this, folder.title, [self, folder](std::optional<QString> answer, NameReply reply) {
        const QString name = answer.value_or(QString()).trimmed();
        // A cancelled, blank or unchanged name closes the dialog without a write: " Work " for a
        // folder called "Work" is trimmed first and counts as unchanged. Each path here and below
        // gives the dialog its reply, also when the view has gone.
        if (!self || name.isEmpty() || name == folder.title || !folder.id) {
            reply(NameOutcome::close);
            return;
        }
        self->notifier().renameFolder(
            *folder.id, name,
            [self, reply] {
                reply(NameOutcome::close);
                if (self)
                    ToastUtils::showSuccess(self, u"已重命名"_s);
            },
            [self, reply](const AppException& e) {
                // The dialog stays open with the name as typed.
                if (self)
                    ToastUtils::showError(self, tree_texts::renameFailed + e.message());
                reply(NameOutcome::keepOpen);
            });
    });
}

void NoteListView::confirmDelete(const FolderPlanTaskVo& row)
{
    const bool folder = row.type == ContentType::folder;
    const QString kind = folder ? u"文件夹"_s : u"笔记"_s;
    const QString consequence = folder ? u"其中全部子文件夹、笔记、复习任务将一并删除"_s
                                       : u"笔记内容与复习任务将一并删除"_s;
    const QString text = u"确定删除"_s + kind + u"「"_s + row.title + u"」吗？"_s + consequence + u"。"_s;
    QPointer<NoteListView> self(this);
    platform::OverlayHost::of(this).showDialog(
        new ConfirmDialog(u"删除"_s + kind, text, u"取消"_s, u"删除"_s, true), [self, row](std::optional<bool> answer) {
            // A dismissed dialog gives no answer, and that differs from true just as false does,
            // so only a clear yes deletes.
            if (!self || answer != true || !row.id)
                return;
            self->notifier().deleteItems(
                {*row.id},
                [self, row](const FolderBatchResult& result) {
                    if (self && result.totalSuccess > 0)
                        ToastUtils::showSuccess(self, u"已删除「"_s + row.title + u"」"_s);
                },
                failureToast(self, tree_texts::deleteFailed));
        });
}

// A drop that folderAcceptsDrop refuses, or a dragged row without an id, is passed over in
// silence.
void NoteListView::dropOnFolder(const FolderPlanTaskVo& target, const FolderPlanTaskVo& dragged)
{
    if (!dragged.id || !folderAcceptsDrop(target, dragged))
        return;
    // A missing id and an empty one are the same here, so a row without a parent counts as lying
    // in a target without an id. Nothing is written when the row is already there.
    if (dragged.parentId.value_or(QString()) == target.id.value_or(QString())) {
        ToastUtils::showInfo(this, u"已在「"_s + target.title + u"」中"_s);
        return;
    }
    QPointer<NoteListView> self(this);
    notifier().moveItems(
        {*dragged.id}, target.id,
        [self, target](const FolderBatchResult& result) {
            if (!self)
                return;
            // A message from the batch comes before the success, so it is shown even when some
            // items were moved. With neither a message nor a moved item, nothing is said.
            if (result.message)
                ToastUtils::showError(self, *result.message);
            else if (result.totalSuccess > 0)
                ToastUtils::showSuccess(self, u"已移动到「"_s + target.title + u"」"_s);
        },
        failureToast(self, tree_texts::moveFailed));
}

// onData is called by hand so that the page follows the restarted state at once; it also gives the
// new list the chosen order.
void NoteListView::retry()
{
    m_scope->invalidate(folderPagesProvider(m_folderId));
    onData();
}

} // namespace bw
