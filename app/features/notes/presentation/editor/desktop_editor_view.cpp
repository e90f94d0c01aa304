#include "app/features/notes/presentation/editor/desktop_editor_view.h"

#include <algorithm>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/confirm_dialog.h"
#include "app/components/key_hint.h"
#include "app/shared/card_extra/card_extra.h"
#include "app/components/editor/editor_toolbar.h"
#include "app/components/spinner.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_card_notifier.h"
#include "app/features/notes/application/note_editor_controller.h"
#include "app/features/notes/domain/note_text_resolvers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/note_elsewhere.h"
#include "app/features/notes/application/rich_text_image_notifier.h"
#include "app/features/notes/presentation/structured/structured_extra_editor.h"
#include "app/features/review/application/pending_tasks_notifier.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/features/review/application/review_task_gateway.h"
#include "app/components/review_buttons.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/shared/card_markdown/card_markdown.h"
#include "app/shared/text/markdown_text_utils.h"
#include "app/utils/logging/app_logger.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

const QString timeoutMessage = u"编辑器初始化超时（超过 10s）"_s;
const QString planTimeoutWarning = u"桌面编辑器：_loadReviewPlan 超时，使用空计划兜底"_s;

DesktopEditorView::StructuredEditorBuilder defaultStructuredBuilder()
{
    return [](const QString& cardType, const std::optional<Json>& extra, std::function<void(const Json&)> onChanged,
              bool dark, QWidget* parent) {
        return buildStructuredExtraEditor(cardType, extra, std::move(onChanged), dark, parent);
    };
}

DesktopEditorView::StructuredEditorBuilder& structuredBuilder()
{
    static DesktopEditorView::StructuredEditorBuilder builder = defaultStructuredBuilder();
    return builder;
}

const QString headerButtonStyle =
    u"QPushButton { color: #CBD5E1; background: transparent; border: none; border-radius: 10px;"
    " padding: 7px 12px; font-size: 14px; }"
    " QPushButton:hover { background: rgba(255,255,255,0.08); }"
    " QPushButton:disabled { color: #475569; }"_s;

QPushButton* headerButton(const QString& name, const QString& text, AppIcon icon, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setIcon(AppIcons::icon(icon, QColor(0xFFCBD5E1)));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(headerButtonStyle);
    return button;
}

class EditorBackground final : public QWidget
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
        p.setPen(QColor(255, 255, 255, 0x14));
        // The thin lines under the header and the toolbar row and above the footer.
        if (auto* header = findChild<QWidget*>(u"editorHeader"_s); header && header->isVisible())
            p.drawLine(0, header->geometry().bottom() + 1, width(), header->geometry().bottom() + 1);
        if (auto* footer = findChild<QWidget*>(u"editorFooter"_s); footer && footer->isVisible())
            p.drawLine(0, footer->geometry().top(), width(), footer->geometry().top());
    }
};

struct LoadedNote
{
    std::optional<Folder> row;
    QList<NoteCard> cards;
};

// Reads a note's row and, when there is one, its live cards (on a worker).
std::function<LoadedNote()> readNoteJob(std::shared_ptr<NoteRepository> repository, const QString& userId,
                                        const QString& noteId)
{
    return [repository = std::move(repository), userId, noteId] {
        LoadedNote loaded;
        loaded.row = repository->folderById(userId, noteId);
        if (loaded.row)
            loaded.cards = repository->cardsByFolderId(userId, noteId);
        return loaded;
    };
}

// How far a card text runs over the reader's limit, as the user reads it.
QString excessText(qsizetype bytes)
{
    const qsizetype over = bytes - maxCardTextBytes;
    if (over < 1024)
        return u"%1 字节"_s.arg(over);
    // Rounded up, so that deleting what it says is enough.
    return u"%1 KB"_s.arg(QString::number(static_cast<double>((over * 10 + 1023) / 1024) / 10, 'f', 1));
}

} // namespace

struct DesktopEditorView::SaveTicket
{
    struct Written
    {
        QString text;
        int revision = 0;
    };
    std::function<void()> done;
    std::map<QString, Written> written; // by card id, as the save took them
    bool existing = false;
    std::optional<ReviewPlan> switchPlan;
    bool left = false; // the user left while it ran
    QPointer<QWidget> reportTo;
};

void DesktopEditorView::setStructuredEditorBuilder(StructuredEditorBuilder builder)
{
    structuredBuilder() = builder ? std::move(builder) : defaultStructuredBuilder();
}

DesktopEditorView::DesktopEditorView(QString parentFolderId, std::optional<QString> noteId,
                                     std::optional<NoteType> noteType, std::function<void()> onClose,
                                     QStringList crumbNames, QWidget* parent)
    : DesktopEditorView(nullptr, std::move(parentFolderId), std::move(noteId), noteType, std::move(onClose),
                        std::move(crumbNames), parent)
{
}

DesktopEditorView::DesktopEditorView(platform::ProviderScope& scope, QString parentFolderId,
                                     std::optional<QString> noteId, std::optional<NoteType> noteType,
                                     std::function<void()> onClose, QStringList crumbNames, QWidget* parent)
    : DesktopEditorView(&scope, std::move(parentFolderId), std::move(noteId), noteType, std::move(onClose),
                        std::move(crumbNames), parent)
{
}

DesktopEditorView::DesktopEditorView(platform::ProviderScope* scope, QString parentFolderId,
                                     std::optional<QString> noteId, std::optional<NoteType> noteType,
                                     std::function<void()> onClose, QStringList crumbNames, QWidget* parent)
    : QWidget(parent)
    , m_parentFolderId(std::move(parentFolderId))
    , m_inputNoteId(std::move(noteId))
    , m_inputType(noteType)
    , m_onClose(std::move(onClose))
    , m_crumbNames(std::move(crumbNames))
{
    if (scope || parent) {
        build(scope ? *scope : platform::ProviderScope::of(this));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { build(platform::ProviderScope::of(this)); }, Qt::QueuedConnection);
}

DesktopEditorView::~DesktopEditorView()
{
    if (m_toolbar)
        m_toolbar->bind(nullptr);
    for (auto& [id, section] : m_sections)
        delete section.data();
    m_sections.clear();
    m_editors.clear();
}

void DesktopEditorView::build(platform::ProviderScope& scope)
{
    if (m_scope)
        return;
    m_scope = &scope;
    setObjectName(u"desktopEditorView"_s);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_screens = new QStackedWidget(this);
    outer->addWidget(m_screens);

    m_loadingScreen = new EditorBackground(m_screens);
    auto* loadingLayout = new QVBoxLayout(m_loadingScreen);
    auto* spinner = new Spinner(36, QColor(0xFF60A5FA), m_loadingScreen);
    spinner->setObjectName(u"editorSpinner"_s);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_screens->addWidget(m_loadingScreen);

    m_errorScreen = new EditorBackground(m_screens);
    auto* errorLayout = new QVBoxLayout(m_errorScreen);
    errorLayout->addStretch(1);
    auto* errorIcon = new QLabel(m_errorScreen);
    errorIcon->setPixmap(AppIcons::pixmap(AppIcon::error, 48, QColor(0xFFF87171), devicePixelRatioF()));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    m_errorLabel = new platform::PlainLabel(m_errorScreen);
    m_errorLabel->setObjectName(u"editorErrorText"_s);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setFont(appFont(15));
    m_errorLabel->setStyleSheet(u"color: #E2E8F0;"_s);
    errorLayout->addWidget(m_errorLabel, 0, Qt::AlignHCenter);
    auto* errorButtons = new QHBoxLayout;
    errorButtons->addStretch(1);
    auto* retryButton = headerButton(u"editorRetry"_s, u"重试"_s, AppIcon::review, m_errorScreen);
    auto* closeButton = headerButton(u"editorErrorClose"_s, u"关闭"_s, AppIcon::close, m_errorScreen);
    connect(retryButton, &QPushButton::clicked, this, &DesktopEditorView::retry);
    connect(closeButton, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    errorButtons->addWidget(retryButton);
    errorButtons->addWidget(closeButton);
    errorButtons->addStretch(1);
    errorLayout->addLayout(errorButtons);
    errorLayout->addStretch(1);
    m_screens->addWidget(m_errorScreen);

    m_mainScreen = new EditorBackground(m_screens);
    auto* main = new QVBoxLayout(m_mainScreen);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    auto* header = new QWidget(m_mainScreen);
    header->setObjectName(u"editorHeader"_s);
    header->setFixedHeight(64);
    m_headerLayout = new QHBoxLayout(header);
    m_headerLayout->setSpacing(10);
    auto* back = headerButton(u"editorBack"_s, u"返回"_s, AppIcon::back, header);
    connect(back, &QPushButton::clicked, this, &DesktopEditorView::closeEditor);
    m_headerLayout->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_crumbLabel = new platform::PlainLabel(header);
    m_crumbLabel->setObjectName(u"editorCrumbs"_s);
    m_crumbLabel->setFont(appFont(12));
    m_crumbLabel->setStyleSheet(u"color: #64748B;"_s);
    m_crumbLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_titleLabel = new platform::PlainLabel(header);
    m_titleLabel->setObjectName(u"editorTitle"_s);
    m_titleLabel->setFont(appFont(17, 700));
    m_titleLabel->setStyleSheet(u"color: #F1F5F9;"_s);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addStretch(1);
    titles->addWidget(m_crumbLabel);
    titles->addWidget(m_titleLabel);
    titles->addStretch(1);
    m_headerLayout->addLayout(titles, 1);
    m_planButton = headerButton(u"editorPlan"_s, u"复习方式"_s, AppIcon::review, header);
    connect(m_planButton, &QPushButton::clicked, this, &DesktopEditorView::showPlanPicker);
    m_headerLayout->addWidget(m_planButton);
    m_headerStatus = new SaveStatusIndicator(header);
    m_headerStatus->setObjectName(u"headerSaveStatus"_s);
    m_headerLayout->addWidget(m_headerStatus);
    m_saveButton = headerButton(u"editorSave"_s, u"保存"_s, AppIcon::document, header);
    m_saveIcon = AppIcons::icon(AppIcon::document, QColor(0xFFBFDBFE));
    m_saveButton->setStyleSheet(headerButtonStyle
                                + u" QPushButton { background: rgba(96,165,250,0.14); color: #BFDBFE; }"
                                  " QPushButton:hover { background: rgba(96,165,250,0.24); }"
                                  " QPushButton:disabled { background: rgba(255,255,255,0.04); color: #475569; }"_s);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveNote(); });
    m_headerLayout->addWidget(m_saveButton);
    m_doneButton = headerButton(u"editorDone"_s, u"完成"_s, AppIcon::check, header);
    m_doneButton->setIcon(AppIcons::icon(AppIcon::check, Qt::white));
    m_doneButton->setStyleSheet(
        u"QPushButton { color: white; border: none; border-radius: 10px; padding: 7px 16px; font-size: 14px;"
        " font-weight: 600; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3B82F6, stop:1 #6366F1); }"
        " QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #60A5FA, stop:1 #818CF8); }"
        " QPushButton:disabled { color: #CBD5E1; background: rgba(99,102,241,0.35); }"_s);
    connect(m_doneButton, &QPushButton::clicked, this, &DesktopEditorView::saveAndClose);
    m_headerLayout->addWidget(m_doneButton);
    main->addWidget(header);
    buildElsewhereBar(main);

    auto* toolbarRow = new QWidget(m_mainScreen);
    toolbarRow->setObjectName(u"editorToolbarRow"_s);
    auto* toolbarLayout = new QHBoxLayout(toolbarRow);
    toolbarLayout->setContentsMargins(16, 0, 16, 0);
    m_toolbar = new EditorToolbar(toolbarRow);
    // The row is 46 high unless the bar itself needs more.
    toolbarRow->setFixedHeight(toolbarRowHeight);
    m_toolbar->setInsertImageAction([this] { insertImage(); });
    m_addCardMenu = new AddCardMenu([this](const QString& title) { addSupplementCard(title); }, toolbarRow);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_toolbar);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_addCardMenu);
    main->addWidget(toolbarRow);

    m_cardScroll = new QScrollArea(m_mainScreen);
    m_cardScroll->setObjectName(u"editorCards"_s);
    m_cardScroll->setFrameShape(QFrame::NoFrame);
    m_cardScroll->setWidgetResizable(true);
    m_cardScroll->setFocusPolicy(Qt::NoFocus);
    m_cardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardScroll->setStyleSheet(
        u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
        " QScrollBar:vertical { width: 6px; background: transparent; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 3px; }"
        " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    auto* content = new QWidget(m_cardScroll);
    m_cardMargins = new QHBoxLayout(content);
    m_cardMargins->setContentsMargins(40, 24, 40, 24);
    auto* column = new QWidget(content);
    column->setObjectName(u"editorCardColumn"_s);
    column->setMaximumWidth(880 + 12); // the sections draw their glow in a 6 px rim
    m_cardColumn = new QVBoxLayout(column);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(0);
    m_cardMargins->addStretch(0);
    m_cardMargins->addWidget(column, 1);
    m_cardMargins->addStretch(0);
    m_cardScroll->setWidget(content);
    main->addWidget(m_cardScroll, 1);

    auto* footer = new QWidget(m_mainScreen);
    footer->setObjectName(u"editorFooter"_s);
    footer->setFixedHeight(36);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(24, 0, 24, 0);
    footerLayout->setSpacing(16);
    m_footerStatus = new SaveStatusIndicator(footer);
    m_footerStatus->setObjectName(u"footerSaveStatus"_s);
    footerLayout->addWidget(m_footerStatus);
    m_countsLabel = new platform::PlainLabel(footer);
    m_countsLabel->setObjectName(u"editorCounts"_s);
    m_countsLabel->setFont(appFont(12));
    m_countsLabel->setStyleSheet(u"color: #94A3B8;"_s);
    footerLayout->addWidget(m_countsLabel);
    footerLayout->addStretch(1);
    m_keyHints = new QWidget(footer);
    m_keyHints->setObjectName(u"editorKeyHints"_s);
    auto* hints = new QHBoxLayout(m_keyHints);
    hints->setContentsMargins(0, 0, 0, 0);
    hints->setSpacing(14);
    hints->addWidget(new KeyHint(u"Ctrl S"_s, u"保存"_s, m_keyHints));
    hints->addWidget(new KeyHint(u"Ctrl B"_s, u"加粗"_s, m_keyHints));
    hints->addWidget(new KeyHint(u"Esc"_s, u"返回"_s, m_keyHints));
    footerLayout->addWidget(m_keyHints);
    main->addWidget(footer);
    m_screens->addWidget(m_mainScreen);

    if (QWidget* top = window(); top && top != this)
        top->installEventFilter(this);
    watchDownloads(scope);
    showScreen();
    applyWidth();
    if (isVisible())
        initialise();
}

void DesktopEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_scope && !m_initStarted)
        initialise();
    setFocus(Qt::OtherFocusReason);
    focusActiveCard();
    applyWidth();
}

void DesktopEditorView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Whoever gives the view the focus (its page does at every change) means
    // the note: the keys go on in the current card.
    focusActiveCard();
}

void DesktopEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyWidth();
}

bool DesktopEditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == window())
        applyWidth();
    if (event->type() == QEvent::FocusIn) {
        const QString id = watched->property("cardId").toString();
        if (!id.isEmpty() && m_activeCardId != id)
            setActiveCard(id);
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopEditorView::keyPressEvent(QKeyEvent* event)
{
    if (m_loading || m_error) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && event->key() == Qt::Key_S) {
        if (!event->isAutoRepeat() || !m_saving)
            saveNote();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeEditor();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

int DesktopEditorView::windowWidth() const
{
    const QWidget* top = window();
    return top ? top->width() : width();
}

QString DesktopEditorView::currentUserId() const
{
    return m_scope ? m_scope->read(currentUserProvider).userId() : QString();
}

std::optional<QString> DesktopEditorView::currentNoteId() const
{
    if (m_inputNoteId && !m_inputNoteId->isEmpty())
        return m_inputNoteId;
    return m_savedNoteId;
}

// ---- initialisation -------------------------------------------------------

void DesktopEditorView::initialise()
{
    m_initStarted = true;
    const quint64 generation = ++m_initGeneration;
    m_loading = true;
    m_error.reset();
    showScreen();
    QPointer<DesktopEditorView> self(this);
    platform::DeviceClock& clock = m_scope->read(platform::deviceClockProvider);
    clock.after(this, initTimeoutMs, [this, generation] { finishInit(generation, timeoutMessage); });

    auto fail = [self, generation](const AppException& e) {
        if (self)
            self->finishInit(generation, u"编辑器初始化失败："_s + e.message());
    };
    auto planStep = [self, generation, fail] {
        if (!self)
            return;
        auto settled = std::make_shared<bool>(false);
        self->m_scope->read(platform::deviceClockProvider).after(self, planTimeoutMs, [self, generation, settled] {
            if (*settled)
                return;
            *settled = true;
            AppLogger::w(planTimeoutWarning);
            self->finishInit(generation, std::nullopt);
        });
        self->loadReviewPlan(
            generation,
            [self, generation, settled] {
                if (!self || std::exchange(*settled, true))
                    return;
                self->finishInit(generation, std::nullopt);
            },
            [settled, fail](const AppException& e) {
                if (!std::exchange(*settled, true))
                    fail(e);
            });
    };
    const std::optional<QString> noteId = currentNoteId();
    if (!noteId) {
        m_noteType = m_inputType.value_or(NoteType::qa);
        if (m_cards.isEmpty())
            addDefaultCards();
        rebuildCards();
        planStep();
        return;
    }
    loadExistingNote(generation, *noteId, planStep, fail);
}

void DesktopEditorView::finishInit(quint64 generation, const std::optional<QString>& error)
{
    if (generation != m_initGeneration || !m_loading)
        return;
    if (error) {
        AppLogger::e(*error);
        m_error = error;
    }
    m_loading = false;
    showScreen();
    focusActiveCard();
    emit initialised();
}

void DesktopEditorView::retry()
{
    m_error.reset();
    initialise();
}

void DesktopEditorView::loadReviewPlan(quint64, std::function<void()> done,
                                       std::function<void(const AppException&)> failed)
{
    QPointer<DesktopEditorView> self(this);
    auto select = [self](const std::optional<ReviewPlan>& plan) {
        if (!self || !plan)
            return;
        self->m_plan = plan;
        self->refreshHeader();
    };
    m_scope->read(planProvider)
        .loadPlans(
            [self, select, done, failed] {
                if (!self)
                    return;
                PlanNotifier& plans = self->m_scope->read(planProvider);
                const QList<ReviewPlan> list = plans.state();
                if (list.isEmpty()) {
                    done();
                    return;
                }
                const std::optional<QString> noteId = self->currentNoteId();
                if (!noteId) {
                    select(plans.defaultPlan());
                    done();
                    return;
                }
                self->m_scope->read(reviewProvider)
                    .loadTaskByFolderId(
                        *noteId,
                        [self, select, done, list](std::optional<ReviewTask> task) {
                            if (!self)
                                return;
                            if (task) {
                                for (const ReviewPlan& plan : list) {
                                    if (plan.id && *plan.id == task->planId) {
                                        select(plan);
                                        done();
                                        return;
                                    }
                                }
                            }
                            select(self->m_scope->read(planProvider).defaultPlan());
                            done();
                        },
                        [self, failed](const AppException& e) {
                            if (self)
                                failed(e);
                        });
            },
            [self, failed](const AppException& e) {
                if (self)
                    failed(e);
            });
}

void DesktopEditorView::loadExistingNote(quint64 generation, const QString& noteId, std::function<void()> done,
                                         std::function<void(const AppException&)> failed)
{
    platform::runThen(
        this, readNoteJob(m_scope->readShared(noteRepositoryProvider), currentUserId(), noteId),
        [this, generation, done](const LoadedNote& loaded) {
            // A load that timed out, or that a retry replaced, changes nothing.
            if (generation != m_initGeneration || !m_loading)
                return;
            showLoadedNote(loaded.row, loaded.cards);
            if (done)
                done();
        },
        [failed](const AppException& e) {
            if (failed)
                failed(e);
        });
}

void DesktopEditorView::showLoadedNote(const std::optional<Folder>& row, const QList<NoteCard>& cards)
{
    if (!row) {
        if (m_cards.isEmpty())
            addDefaultCards();
        rebuildCards();
        return;
    }
    m_loadedNote = row;
    m_noteType = row->noteType;
    disposeEditors();
    m_cards.clear();
    m_cardTexts.clear();
    m_cardExtras.clear();
    m_loadedCards = cards;
    if (cards.isEmpty()) {
        addDefaultCards();
    } else {
        m_cards = cards;
        for (const NoteCard& card : cards) {
            const QString id = card.id.value_or(QString());
            m_cardTexts[id] = card.answer;
            if (card.extra)
                m_cardExtras[id] = *card.extra;
            createEditorFor(id, card.answer);
        }
        m_activeCardId = m_cards.front().id.value_or(QString());
    }
    rebuildCards();
    refreshHeader();
}

QString DesktopEditorView::newCardId(QChar letter) const
{
    const QString base = u"temp_"_s + letter + u'_'
        + QString::number(m_scope->read(platform::deviceClockProvider).nowMs());
    QString id = base;
    // Two cards made in the same millisecond must not share a registry entry.
    for (int n = 2; m_editors.contains(id); ++n)
        id = base + u'_' + QString::number(n);
    return id;
}

void DesktopEditorView::addDefaultCards()
{
    auto add = [this](const QString& type, const QString& title, QChar letter, const std::optional<Json>& extra) {
        NoteCard card;
        card.id = newCardId(letter);
        card.cardType = type;
        card.title = title;
        card.version = 1;
        m_cards.append(card);
        if (extra)
            m_cardExtras[*card.id] = *extra;
        createEditorFor(*card.id, QString());
    };
    switch (m_noteType) {
    case NoteType::qa:
        add(u"question"_s, u"问题"_s, u'q', std::nullopt);
        add(u"answer"_s, u"答案"_s, u'a', std::nullopt);
        break;
    case NoteType::choice:
        add(u"choice"_s, u"题目"_s, u'c', defaultCardExtra(u"choice"_s));
        break;
    case NoteType::fillBlank:
        add(u"fill_blank"_s, u"题目"_s, u'f', defaultCardExtra(u"fill_blank"_s));
        break;
    case NoteType::item:
        add(u"item"_s, u"背诵内容"_s, u'i', defaultCardExtra(u"item"_s));
        break;
    }
    m_activeCardId = m_cards.front().id;
}

// ---- card editors ---------------------------------------------------------

void DesktopEditorView::createEditorFor(const QString& cardId, const QString& text)
{
    CardDocument document;
    bool readable = true;
    if (text.trimmed().isEmpty()) {
        document.blocks.push_back(paragraphBlock());
    } else {
        try {
            document = markdownToCompatibleDocument(text);
        } catch (const CardMarkdownError&) {
            // Not editable, so the card is never touched and saving keeps its stored text.
            readable = false;
            document.blocks.push_back(paragraphBlock(
                exceedsCardTextLimit(text) ? u"此卡片内容超过 1 MB，无法在编辑器中打开；保存时保留原内容。"_s
                                           : u"此卡片内容无法在编辑器中打开；保存时保留原内容。"_s));
        }
    }
    CardParts parts;
    parts.state = std::make_unique<EditorState>(document);
    EditorState* state = parts.state.get();
    state->setEditable(readable);
    // Looked up by the state: a card's id changes when it is first stored.
    connect(state, &EditorState::transactionApplied, this, [this, state] {
        for (auto& [id, card] : m_editors) {
            if (card.state.get() == state) {
                card.touched = true;
                ++card.revision;
            }
        }
        markDirty();
        refreshFooter();
    });
    connect(state, &EditorState::selectionChanged, this, [this, state] {
        if (!state->selection())
            return;
        for (const auto& [id, card] : m_editors) {
            if (card.state.get() == state && m_activeCardId != id) {
                setActiveCard(id);
                return;
            }
        }
    });
    m_editors[cardId] = std::move(parts);
}

void DesktopEditorView::disposeEditors()
{
    if (m_toolbar)
        m_toolbar->bind(nullptr);
    for (auto& [id, section] : m_sections)
        delete section.data();
    m_sections.clear();
    m_editors.clear();
}

EditorState* DesktopEditorView::editorStateOf(const QString& cardId) const
{
    const auto it = m_editors.find(cardId);
    return it == m_editors.end() ? nullptr : it->second.state.get();
}

CardSection* DesktopEditorView::sectionOf(const QString& cardId) const
{
    const auto it = m_sections.find(cardId);
    return it == m_sections.end() ? nullptr : it->second.data();
}

std::optional<Json> DesktopEditorView::cardExtra(const QString& cardId) const
{
    const auto it = m_cardExtras.find(cardId);
    if (it == m_cardExtras.end())
        return std::nullopt;
    return it->second;
}

bool DesktopEditorView::isProtectedCard(const NoteCard& card) const
{
    return mainCardTypes(m_noteType).contains(card.cardType);
}

void DesktopEditorView::setActiveCard(const QString& cardId)
{
    m_activeCardId = cardId;
    refreshActive();
    refreshToolbar();
    focusActiveCard();
}

void DesktopEditorView::focusActiveCard()
{
    if (m_loading || m_error || !m_activeCardId || !isVisible())
        return;
    CardSection* section = sectionOf(*m_activeCardId);
    if (!section || section->cardEditor()->editor()->hasFocus())
        return;
    // Never taken from a dialog or another part of the window the user went to.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && !isAncestorOf(focused) && focused->window() == window())
        return;
    // The highlighted card takes what is typed next, without a click first.
    section->cardEditor()->takeFocus(Qt::OtherFocusReason);
}

void DesktopEditorView::markDirty()
{
    if (m_saving)
        m_changedDuringSave = true;
    else
        setStatus(EditorSaveStatus::dirty);
}

void DesktopEditorView::setStatus(EditorSaveStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    refreshHeader();
    refreshFooter();
    emit saveStatusChanged(status);
}

void DesktopEditorView::addSupplementCard(const QString& title)
{
    NoteCard card;
    card.id = newCardId(u's');
    card.cardType = u"supplement"_s;
    card.title = title;
    card.version = 1;
    m_cards.append(card);
    createEditorFor(*card.id, QString());
    m_activeCardId = card.id;
    rebuildCards();
    markDirty();
    focusActiveCard();
}

void DesktopEditorView::deleteCard(const QString& cardId)
{
    const auto it = std::find_if(m_cards.cbegin(), m_cards.cend(),
                                 [&cardId](const NoteCard& c) { return c.id.value_or(QString()) == cardId; });
    if (it == m_cards.cend())
        return;
    if (isProtectedCard(*it)) {
        ToastUtils::showError(this, u"主卡片不可删除"_s);
        return;
    }
    const QString title = it->title && !it->title->isEmpty() ? *it->title : u"卡片"_s;
    QPointer<DesktopEditorView> self(this);
    platform::OverlayHost::of(this).showDialog(
        new ConfirmDialog(u"删除卡片"_s, u"确定删除「"_s + title + u"」吗？"_s, u"取消"_s, u"删除"_s, true),
        [self, cardId](std::optional<bool> answer) {
            if (!self || answer != true)
                return;
            self->m_cards.removeIf([&cardId](const NoteCard& c) { return c.id.value_or(QString()) == cardId; });
            self->m_cardTexts.erase(cardId);
            if (self->m_toolbar->state() == self->editorStateOf(cardId))
                self->m_toolbar->bind(nullptr);
            if (auto section = self->m_sections.find(cardId); section != self->m_sections.end()) {
                delete section->second.data();
                self->m_sections.erase(section);
            }
            self->m_editors.erase(cardId);
            if (self->m_activeCardId == cardId)
                self->m_activeCardId = self->m_cards.isEmpty() ? std::nullopt : self->m_cards.front().id;
            self->rebuildCards();
            self->markDirty();
            self->focusActiveCard();
        });
}

void DesktopEditorView::insertImage()
{
    std::optional<QString> target = m_activeCardId;
    if (!target && !m_cards.isEmpty())
        target = m_cards.front().id;
    if (!target || !editorStateOf(*target))
        return;
    QPointer<DesktopEditorView> self(this);
    const QString cardId = *target;
    m_scope->read(richTextImageProvider)
        .pickAndSaveImageDesktop(
            [self, cardId](std::optional<QString> url) {
                if (!self)
                    return;
                // The picker took the keyboard; typing goes on in the card.
                const auto refocus = qScopeGuard([self, cardId] {
                    if (CardSection* section = self ? self->sectionOf(cardId) : nullptr)
                        section->cardEditor()->takeFocus(Qt::OtherFocusReason);
                });
                if (!url)
                    return;
                EditorState* state = self->editorStateOf(cardId);
                if (!state || !state->hasBlocks())
                    return;
                std::optional<int> anchor;
                if (const auto& selection = state->selection()) {
                    const QTextBlock block = state->textDocument()->findBlock(selection->start());
                    if (block.isValid())
                        anchor = block.blockNumber();
                }
                if (!anchor) {
                    for (int n = state->textDocument()->blockCount() - 1; n >= 0; --n) {
                        if (state->blockDepthAt(n) == 0) {
                            anchor = n;
                            break;
                        }
                    }
                }
                if (!anchor)
                    return;
                state->insertNodesAfter(*anchor, {imageBlock(*url), paragraphBlock()}, 1);
                self->markDirty();
            },
            [self](const AppException& e) {
                if (self)
                    ToastUtils::showError(self, u"插入图片失败："_s + e.message());
            });
}

// ---- saving ---------------------------------------------------------------

QString DesktopEditorView::writtenText(const NoteCard& card) const
{
    const QString id = card.id.value_or(QString());
    const auto parts = m_editors.find(id);
    const auto stored = m_cardTexts.find(id);
    if (parts == m_editors.end())
        return stored == m_cardTexts.end() ? QString() : stored->second;
    // An untouched stored card keeps its text to the byte.
    const CardParts& edited = parts->second;
    if (!edited.touched && stored != m_cardTexts.end())
        return stored->second;
    if (!edited.written || edited.written->first != edited.revision)
        edited.written.emplace(edited.revision, edited.writer.write(edited.state->document()));
    return edited.written->second;
}

std::vector<Json> DesktopEditorView::collectCardsData() const
{
    std::vector<Json> entries;
    for (const NoteCard& card : m_cards) {
        Json entry = Json::object();
        entry["id"] = platform::jsonText(card.id.value_or(QString()));
        entry["cardType"] = platform::jsonText(card.cardType);
        entry["title"] = platform::jsonText(card.title);
        entry["answer"] = platform::jsonText(writtenText(card));
        const auto extra = m_cardExtras.find(card.id.value_or(QString()));
        entry["extra"] = extra == m_cardExtras.end() ? Json(nullptr) : extra->second;
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString DesktopEditorView::firstCardTitle(const std::vector<Json>& entries) const
{
    for (const Json& entry : entries)
        if (const std::optional<QString> title = NoteTitleResolver::fromMarkdown(platform::textOf(entry["answer"])))
            return *title;
    return u"无标题笔记"_s;
}

bool DesktopEditorView::isEmptyNote(const std::vector<Json>& entries)
{
    // An untouched editor writes the empty-paragraph marker, which is not
    // white space: such a note holds nothing the user wrote.
    return std::all_of(entries.begin(), entries.end(), [](const Json& e) {
        const std::optional<Json> extra = e["extra"].is_null() ? std::nullopt : std::optional<Json>(e["extra"]);
        return isBlankCardText(platform::textOf(e["answer"]))
            && !cardExtraHasText(platform::textOf(e["cardType"]), extra);
    });
}

bool DesktopEditorView::holdsUnsavedEdits() const
{
    return m_status == EditorSaveStatus::dirty || m_status == EditorSaveStatus::failed;
}

std::optional<QString> DesktopEditorView::oversizedCardMessage(const std::vector<Json>& entries) const
{
    for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(m_cards.size()); ++i) {
        const QString text = platform::textOf(entries[i]["answer"]);
        if (!exceedsCardTextLimit(text))
            continue;
        // A stored card the editor could not open is stored again as it was.
        const NoteCard& card = m_cards.at(static_cast<qsizetype>(i));
        const auto stored = m_cardTexts.find(card.id.value_or(QString()));
        if (stored != m_cardTexts.end() && stored->second == text)
            continue;
        return u"「%1」内容过长，超出 1 MB 上限 %2，请删减后再保存"_s.arg(
            CardVisualStyle::labelOf(card.cardType, card.title.value_or(QString())), excessText(cardTextBytes(text)));
    }
    return std::nullopt;
}

void DesktopEditorView::saveNote(std::function<void()> done)
{
    if (m_saving || !m_scope) {
        if (done)
            done();
        return;
    }
    const std::vector<Json> entries = collectCardsData();
    m_saveRefused = true;
    if (isEmptyNote(entries)) {
        ToastUtils::showError(this, u"请输入笔记内容"_s);
        if (done)
            done();
        return;
    }
    if (const std::optional<QString> refusal = oversizedCardMessage(entries)) {
        // Stored, such a card could never be opened again: the edits stay here.
        ToastUtils::showError(this, *refusal);
        if (done)
            done();
        return;
    }
    m_saveRefused = false;
    auto ticket = std::make_shared<SaveTicket>();
    ticket->done = std::move(done);
    ticket->existing = currentNoteId().has_value();
    if (ticket->existing && m_planChanged && m_plan)
        ticket->switchPlan = m_plan;
    for (const NoteCard& card : m_cards) {
        const QString id = card.id.value_or(QString());
        const auto parts = m_editors.find(id);
        ticket->written[id] = {writtenText(card), parts == m_editors.end() ? 0 : parts->second.revision};
    }
    m_runningSave = ticket;
    m_changedDuringSave = false;
    m_saving = true;
    setStatus(EditorSaveStatus::saving);
    refreshHeader();

    SaveNoteRequest request;
    request.editorCards = entries;
    request.storedCards = m_loadedCards;
    request.storedRow = m_loadedNote;
    request.noteId = currentNoteId();
    request.noteType = m_noteType;
    request.operationTime = m_scope->read(platform::deviceClockProvider).nowMs();
    request.parentId = m_parentFolderId;
    request.plan = m_plan;
    request.title = firstCardTitle(entries);

    QPointer<DesktopEditorView> self(this);
    m_scope->read(noteEditorControllerProvider)
        .saveNote(
            request,
            [self, ticket, scope = QPointer<platform::ProviderScope>(m_scope)](QString noteId) {
                if (self) {
                    self->onSaved(ticket, noteId);
                    return;
                }
                // The editor is gone; the plan the user picked still goes to the task.
                auto report = [ticket](const std::optional<QString>& error) {
                    if (!ticket->reportTo)
                        return;
                    if (error)
                        ToastUtils::showError(ticket->reportTo, *error);
                    else
                        ToastUtils::showSuccess(ticket->reportTo, u"已保存"_s);
                };
                if (!ticket->switchPlan || !scope) {
                    report(std::nullopt);
                    return;
                }
                scope->read(reviewTaskGatewayProvider)
                    .switchTaskPlan(
                        noteId, *ticket->switchPlan,
                        [scope, report] {
                            if (scope)
                                scope->read(pendingTasksProvider).loadPendingTasks();
                            report(std::nullopt);
                        },
                        [report](const AppException& e) { report(u"保存失败："_s + e.message()); });
            },
            [self, ticket](const AppException& e, const std::optional<QString>& storedNoteId) {
                const QString message = u"保存失败："_s + e.message();
                if (!self) {
                    if (ticket->reportTo)
                        ToastUtils::showError(ticket->reportTo, message);
                    return;
                }
                if (!ticket->existing && storedNoteId)
                    self->m_savedNoteId = storedNoteId;
                self->endSave(ticket, message);
            });
}

void DesktopEditorView::onSaved(const std::shared_ptr<SaveTicket>& ticket, const QString& noteId)
{
    if (!ticket->existing) {
        m_savedNoteId = noteId;
        m_planChanged = false;
    }
    QPointer<DesktopEditorView> self(this);
    auto switchPlan = [self, ticket, noteId](std::optional<QString> reloadError) {
        if (!self)
            return;
        if (!ticket->switchPlan) {
            self->endSave(ticket, reloadError);
            return;
        }
        platform::ProviderScope* scope = self->m_scope;
        scope->read(reviewTaskGatewayProvider)
            .switchTaskPlan(
                noteId, *ticket->switchPlan,
                [self, ticket, scope, reloadError] {
                    if (!self)
                        return;
                    scope->read(pendingTasksProvider)
                        .loadPendingTasks(
                            [self, ticket, reloadError] {
                                if (!self)
                                    return;
                                self->m_planChanged = false;
                                self->endSave(ticket, reloadError);
                            },
                            [self, ticket](const AppException& e) {
                                if (self)
                                    self->endSave(ticket, u"保存失败："_s + e.message());
                            });
                },
                [self, ticket](const AppException& e) {
                    if (self)
                        self->endSave(ticket, u"保存失败："_s + e.message());
                });
    };
    // Read the note back; the editors stay as they are (so nothing typed
    // meanwhile is lost) and take the stored ids.
    platform::runThen(
        this, readNoteJob(m_scope->readShared(noteRepositoryProvider), currentUserId(), noteId),
        [this, ticket, switchPlan](const LoadedNote& loaded) {
            if (loaded.row)
                m_loadedNote = loaded.row;
            adoptStoredCards(ticket, loaded.cards);
            refreshHeader();
            switchPlan(std::nullopt);
        },
        [this, ticket, noteId, switchPlan](const AppException& e) {
            // The cards were stored all the same: the card holder knows their ids.
            adoptStoredCards(ticket, m_scope->read(noteCardProvider).state().value(noteId));
            switchPlan(u"保存失败："_s + e.message());
        });
}

void DesktopEditorView::adoptStoredCards(const std::shared_ptr<SaveTicket>& ticket, const QList<NoteCard>& stored)
{
    m_loadedCards = stored;
    QList<NoteCard> unmatched = stored;
    for (NoteCard& card : m_cards) {
        const QString oldId = card.id.value_or(QString());
        const auto saved = ticket->written.find(oldId);
        if (saved == ticket->written.end())
            continue; // added while the save ran
        const auto match = std::find_if(unmatched.begin(), unmatched.end(), [&](const NoteCard& s) {
            return s.id && s.cardType == card.cardType && s.answer == saved->second.text;
        });
        if (match == unmatched.end())
            continue;
        const NoteCard storedCard = *match;
        unmatched.erase(match);
        const QString newId = *storedCard.id;
        if (newId != oldId) {
            if (auto parts = m_editors.extract(oldId); !parts.empty()) {
                parts.key() = newId;
                m_editors.insert(std::move(parts));
            }
            if (auto extra = m_cardExtras.extract(oldId); !extra.empty()) {
                extra.key() = newId;
                m_cardExtras.insert(std::move(extra));
            }
            if (auto section = m_sections.extract(oldId); !section.empty()) {
                section.key() = newId;
                if (section.mapped())
                    section.mapped()->setCardId(newId);
                m_sections.insert(std::move(section));
            }
            m_cardTexts.erase(oldId);
            if (m_activeCardId == oldId)
                m_activeCardId = newId;
        }
        m_cardTexts[newId] = storedCard.answer;
        // Untouched since the save: the stored text is what it holds.
        if (auto parts = m_editors.find(newId); parts != m_editors.end())
            parts->second.touched = parts->second.revision != saved->second.revision;
        card = storedCard;
    }
}

void DesktopEditorView::endSave(const std::shared_ptr<SaveTicket>& ticket, const std::optional<QString>& error)
{
    if (m_runningSave == ticket)
        m_runningSave.reset();
    m_saving = false;
    QWidget* toastContext = ticket->left && ticket->reportTo ? ticket->reportTo.data() : this;
    if (error) {
        setStatus(EditorSaveStatus::failed);
        ToastUtils::showError(toastContext, *error);
    } else {
        // What changed while it ran is not in storage yet.
        setStatus(m_changedDuringSave ? EditorSaveStatus::dirty : EditorSaveStatus::saved);
        m_savedHere = true;
        ToastUtils::showSuccess(toastContext, u"已保存"_s);
    }
    refreshHeader();
    if (ticket->done)
        ticket->done();
    emit saveFinished();
}

void DesktopEditorView::saveAndClose()
{
    QPointer<DesktopEditorView> self(this);
    saveNote([self] {
        // A refused save stays open with its message, also when nothing was typed.
        if (self && self->m_status == EditorSaveStatus::saved && !self->m_saving && !self->m_saveRefused
            && self->m_onClose)
            self->m_onClose();
    });
}

void DesktopEditorView::closeEditor()
{
    QPointer<DesktopEditorView> self(this);
    auto leave = [self] {
        if (!self)
            return;
        if (self->m_runningSave) {
            // The page outlives the view: the save's outcome is shown there.
            self->m_runningSave->left = true;
            self->m_runningSave->reportTo = self->parentWidget() ? self->parentWidget() : self->window();
        }
        if (self->m_onClose)
            self->m_onClose();
    };
    if (!holdsUnsavedEdits()) {
        leave();
        return;
    }
    platform::OverlayHost::of(this).showDialog(
        new ConfirmDialog(u"未保存的修改"_s, u"笔记有未保存的修改，是否保存后退出？"_s, u"不保存"_s, u"保存并退出"_s,
                          false),
        [self, leave](std::optional<bool> answer) {
            // Dismissed (Esc, a click outside): the editor stays open with the edits.
            if (!self || !answer)
                return;
            if (!*answer) {
                leave();
                return;
            }
            // Leaving after a failed save would lose the edits: stay with "保存失败".
            self->saveNote([self, leave] {
                if (self && self->m_status == EditorSaveStatus::saved && !self->m_saving)
                    leave();
            });
        });
}

void DesktopEditorView::keepEdits(std::function<void(bool kept)> done)
{
    if (!m_saving) {
        const bool unsaved = !m_loading && holdsUnsavedEdits();
        if (!unsaved || isEmptyNote(collectCardsData())) {
            done(true);
            return;
        }
        saveNote();
        if (!m_saving) {
            done(false); // refused before storing
            return;
        }
    }
    // After the save; what was typed while it ran goes in one more.
    auto reply = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(this, &DesktopEditorView::saveFinished, this, [this, reply, once] {
        disconnect(*once);
        if (std::function<void(bool)> answer = std::exchange(*reply, {})) {
            if (m_status == EditorSaveStatus::failed)
                answer(false);
            else
                keepEdits(std::move(answer));
        }
    });
    // Closed meanwhile: the save goes on without the view, and nobody waits for it.
    connect(this, &QObject::destroyed, this, [reply] {
        if (std::function<void(bool)> answer = std::exchange(*reply, {}))
            answer(false);
    });
}

void DesktopEditorView::keepOpenEdits(QWidget* root, std::function<void(bool kept)> done)
{
    const QList<DesktopEditorView*> editors = root ? root->findChildren<DesktopEditorView*>()
                                                   : QList<DesktopEditorView*>();
    if (editors.isEmpty()) {
        done(true);
        return;
    }
    struct Round
    {
        qsizetype waiting = 0;
        bool kept = true;
        std::function<void(bool)> done;
    };
    auto round = std::make_shared<Round>(Round{.waiting = editors.size(), .kept = true, .done = std::move(done)});
    for (DesktopEditorView* editor : editors) {
        editor->keepEdits([round](bool kept) {
            round->kept = round->kept && kept;
            if (--round->waiting == 0)
                round->done(round->kept);
        });
    }
}

// ---- another device's changes --------------------------------------------

namespace {

// What the user sees of a note: its name and its cards' kinds, titles, texts
// and payloads. Versions and times change with every round trip.
bool sameContent(const Folder& a, const QList<NoteCard>& aCards, const Folder& b, const QList<NoteCard>& bCards)
{
    return a.folderName == b.folderName
        && std::equal(aCards.cbegin(), aCards.cend(), bCards.cbegin(), bCards.cend(),
                      [](const NoteCard& x, const NoteCard& y) {
                          return x.id == y.id && x.cardType == y.cardType && x.title == y.title && x.answer == y.answer
                              && NoteCard::extraText(x.extra) == NoteCard::extraText(y.extra);
                      });
}

} // namespace

void DesktopEditorView::buildElsewhereBar(QVBoxLayout* main)
{
    m_elsewhereBar = new QWidget(m_mainScreen);
    m_elsewhereBar->setObjectName(u"editorElsewhereBar"_s);
    m_elsewhereBar->setAttribute(Qt::WA_StyledBackground);
    m_elsewhereBar->setStyleSheet(u"#editorElsewhereBar { background: rgba(245,158,11,0.14); }"_s);
    auto* row = new QHBoxLayout(m_elsewhereBar);
    row->setContentsMargins(32, 4, 32, 4);
    row->setSpacing(10);
    auto* icon = new QLabel(m_elsewhereBar);
    icon->setPixmap(AppIcons::pixmap(AppIcon::alert, 16, QColor(0xFFFBBF24), devicePixelRatioF()));
    row->addWidget(icon);
    m_elsewhereText = new platform::PlainLabel(m_elsewhereBar);
    m_elsewhereText->setObjectName(u"editorElsewhereText"_s);
    m_elsewhereText->setFont(appFont(13));
    m_elsewhereText->setStyleSheet(u"color: #FDE68A;"_s);
    row->addWidget(m_elsewhereText, 1);
    m_elsewhereChoice = new QWidget(m_elsewhereBar);
    auto* choice = new QHBoxLayout(m_elsewhereChoice);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(6);
    auto* take = headerButton(u"editorTakeOther"_s, u"使用其他设备的版本"_s, AppIcon::review, m_elsewhereChoice);
    auto* keep = headerButton(u"editorKeepMine"_s, u"保留我的修改"_s, AppIcon::check, m_elsewhereChoice);
    connect(take, &QPushButton::clicked, this, &DesktopEditorView::takeOtherDevicesVersion);
    connect(keep, &QPushButton::clicked, this, &DesktopEditorView::keepOwnVersion);
    choice->addWidget(take);
    choice->addWidget(keep);
    row->addWidget(m_elsewhereChoice);
    m_elsewhereBar->hide();
    main->addWidget(m_elsewhereBar);
}

void DesktopEditorView::watchDownloads(platform::ProviderScope& scope)
{
    scope.watch(downloadedNotesProvider, this, [this] { followDownload(); });
}

void DesktopEditorView::followDownload()
{
    const std::optional<QString> noteId = currentNoteId();
    if (!noteId || m_loading || m_error || !m_scope->read(downloadedNotesProvider).state().ids.contains(*noteId))
        return;
    const quint64 ticket = ++m_downloadTicket; // a later download's read wins
    platform::runThen(
        this, readNoteJob(m_scope->readShared(noteRepositoryProvider), currentUserId(), *noteId),
        [this, ticket](const LoadedNote& loaded) {
            if (ticket == m_downloadTicket)
                showDownloadedNote(loaded.row, loaded.cards);
        },
        [](const AppException& e) { AppLogger::e(u"桌面编辑器：读取同步后的笔记失败："_s + e.message()); });
}

void DesktopEditorView::showDownloadedNote(const std::optional<Folder>& row, const QList<NoteCard>& cards)
{
    if (!row) {
        // What is shown stays, so that nothing typed is lost; a save is refused.
        m_deletedElsewhere = true;
        m_otherVersion.reset();
        showElsewhereNotice(noteDeletedElsewhere, false);
        return;
    }
    m_deletedElsewhere = false;
    if (m_loadedNote && sameContent(*row, cards, *m_loadedNote, m_loadedCards)) {
        // This device's own rows coming back: nothing to show, the stored state to keep.
        m_loadedNote = row;
        m_loadedCards = cards;
        return;
    }
    const bool unsaved = m_saving || holdsUnsavedEdits();
    if (!unsaved) {
        m_otherVersion.reset();
        showLoadedNote(row, cards);
        // What this editor saved is gone from the screen: the user is told,
        // not left to find the text swapped.
        showElsewhereNotice(m_savedHere ? std::optional(noteReplacedElsewhere) : std::nullopt, false);
        return;
    }
    m_otherVersion.emplace(*row, cards);
    showElsewhereNotice(noteChangedElsewhere, true);
}

void DesktopEditorView::takeOtherDevicesVersion()
{
    if (!m_otherVersion || m_saving)
        return;
    const auto [row, cards] = *std::exchange(m_otherVersion, std::nullopt);
    showLoadedNote(row, cards);
    setStatus(EditorSaveStatus::saved);
    showElsewhereNotice(std::nullopt, false);
}

void DesktopEditorView::keepOwnVersion()
{
    if (!m_otherVersion || m_saving)
        return;
    // The next save writes what is shown over the other device's version,
    // its cards included: those it added go, those it removed come back.
    m_loadedNote = m_otherVersion->first;
    m_loadedCards = m_otherVersion->second;
    m_otherVersion.reset();
    showElsewhereNotice(std::nullopt, false);
    markDirty();
}

void DesktopEditorView::showElsewhereNotice(const std::optional<QString>& notice, bool offersChoice)
{
    m_replacedElsewhere = notice == noteReplacedElsewhere;
    if (!m_elsewhereBar)
        return;
    m_elsewhereText->setText(notice.value_or(QString()));
    m_elsewhereChoice->setVisible(offersChoice);
    m_elsewhereBar->setVisible(notice.has_value());
}

std::optional<QString> DesktopEditorView::elsewhereNotice() const
{
    if (m_deletedElsewhere)
        return noteDeletedElsewhere;
    if (m_otherVersion)
        return noteChangedElsewhere;
    if (m_replacedElsewhere)
        return noteReplacedElsewhere;
    return std::nullopt;
}

// ---- plan -----------------------------------------------------------------

QString DesktopEditorView::reviewModeLabel() const
{
    if (!m_plan)
        return u"复习方式"_s;
    if (m_plan->planType == u"sm19")
        return u"SM-19"_s;
    if (m_plan->planType == u"fsrs7")
        return u"FSRS-7"_s;
    return u"自定义阶段"_s;
}

void DesktopEditorView::showPlanPicker()
{
    if (m_saving)
        return;
    QPointer<DesktopEditorView> self(this);
    auto picker = std::make_shared<QPointer<ReviewPlanPickerPopup>>();
    auto close = [picker] {
        if (*picker)
            platform::OverlayHost::closeLayerOf(*picker);
    };
    *picker = ReviewPlanPickerPopup::open(
        this,
        [self, close](const ReviewPlan& plan) {
            close();
            if (self)
                self->choosePlan(plan);
        },
        [self, close] {
            close();
            if (self)
                self->m_scope->read(desktopNavIndexProvider).setState(navIndex::planList);
        });
}

void DesktopEditorView::choosePlan(const ReviewPlan& plan)
{
    if (m_plan && m_plan->id == plan.id)
        return;
    m_plan = plan;
    m_planChanged = true;
    refreshHeader();
}

// ---- screens --------------------------------------------------------------

QString DesktopEditorView::titleText() const
{
    if (!currentNoteId())
        return u"新建笔记"_s;
    if (!m_loadedNote)
        return u"加载中…"_s;
    return m_loadedNote->folderName;
}

int DesktopEditorView::charCount(const QString& cardType) const
{
    const auto it = std::find_if(m_cards.cbegin(), m_cards.cend(),
                                 [&cardType](const NoteCard& c) { return c.cardType == cardType; });
    if (it == m_cards.cend())
        return 0;
    return m_counters[cardType].count(writtenText(*it));
}

QString DesktopEditorView::countsText() const
{
    if (m_noteType == NoteType::qa) {
        return u"问题 %1 字 · 答案 %2 字"_s.arg(charCount(u"question"_s)).arg(charCount(u"answer"_s));
    }
    return u"字数 %1"_s.arg(charCount(mainCardTypes(m_noteType).front()));
}

void DesktopEditorView::showScreen()
{
    if (!m_screens)
        return;
    if (m_loading) {
        m_screens->setCurrentWidget(m_loadingScreen);
    } else if (m_error) {
        m_errorLabel->setText(*m_error);
        m_screens->setCurrentWidget(m_errorScreen);
    } else {
        m_screens->setCurrentWidget(m_mainScreen);
        refreshHeader();
        refreshFooter();
        refreshToolbar();
    }
}

void DesktopEditorView::rebuildCards()
{
    if (!m_cardColumn)
        return;
    m_toolbar->bind(nullptr);
    for (auto& [id, section] : m_sections)
        delete section.data();
    m_sections.clear();
    while (QLayoutItem* item = m_cardColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<QString> structuredType = structuredCardType(m_noteType);
    QWidget* column = m_cardColumn->parentWidget();
    bool structuredShown = false;
    // Card sections draw their glow in a 6 px rim; the structured box has none.
    int rimAbove = -1;
    for (const NoteCard& card : m_cards) {
        const QString id = card.id.value_or(QString());
        EditorState* state = editorStateOf(id);
        if (!state)
            continue;
        QPointer<DesktopEditorView> self(this);
        auto* section = new CardSection(
            *state, id, card.cardType, card.title.value_or(QString()), card.isAiGenerated, !isProtectedCard(card),
            [self](const QString& cardId) {
                if (self)
                    self->deleteCard(cardId);
            },
            column); // in the window from the start: its images size by it
        RichTextEditor* editor = section->cardEditor()->editor();
        editor->setProperty("cardId", id);
        editor->installEventFilter(this);
        // The editor grows instead of scrolling: the cards area follows the caret.
        connect(editor, &QTextEdit::cursorPositionChanged, this, [this, watched = QPointer<RichTextEditor>(editor)] {
            QTimer::singleShot(0, this, [this, watched] {
                if (!watched || !watched->hasFocus() || !m_cardScroll->widget())
                    return;
                const QPoint caret = watched->viewport()->mapTo(m_cardScroll->widget(), watched->cursorRect().center());
                m_cardScroll->ensureVisible(caret.x(), caret.y(), 0, 48);
            });
        });
        if (rimAbove >= 0)
            m_cardColumn->addSpacing(20 - rimAbove - 6);
        m_cardColumn->addWidget(section);
        rimAbove = 6;
        m_sections[id] = section;
        if (structuredType && card.cardType == *structuredType && !structuredShown) {
            structuredShown = true;
            QWidget* extraEditor = nullptr;
            if (const auto& builder = structuredBuilder()) {
                extraEditor = builder(
                    card.cardType, cardExtra(id),
                    [self, owner = QPointer<CardSection>(section)](const Json& extra) {
                        if (!self || !owner)
                            return;
                        self->m_cardExtras[owner->cardId()] = extra;
                        self->markDirty();
                    },
                    true, nullptr);
            }
            m_cardColumn->addSpacing(8 - 6);
            m_cardColumn->addWidget(new StructuredSection(m_noteType, extraEditor, column));
            rimAbove = 0;
        }
    }
    m_cardColumn->addStretch(1);
    refreshActive();
    refreshToolbar();
    refreshFooter();
}

void DesktopEditorView::refreshActive()
{
    for (auto& [id, section] : m_sections) {
        if (section)
            section->setActive(m_activeCardId == id);
    }
}

void DesktopEditorView::refreshToolbar()
{
    if (!m_toolbar)
        return;
    std::optional<QString> cardId = m_activeCardId;
    if (!cardId && !m_cards.isEmpty())
        cardId = m_cards.front().id;
    CardSection* section = cardId ? sectionOf(*cardId) : nullptr;
    EditorState* state = cardId ? editorStateOf(*cardId) : nullptr;
    if (!state || !section) {
        m_toolbar->bind(nullptr);
        m_toolbar->hide();
        return;
    }
    const auto card = std::find_if(m_cards.cbegin(), m_cards.cend(),
                                   [&cardId](const NoteCard& c) { return c.id == cardId; });
    if (m_toolbar->state() != state)
        m_toolbar->bind(state, section->cardEditor()->editor());
    m_toolbar->setLabel(CardVisualStyle::of(card == m_cards.cend() ? QString() : card->cardType).label);
    m_toolbar->setShowsLabel(windowWidth() >= 1024);
    m_toolbar->show();
}

void DesktopEditorView::refreshHeader()
{
    if (!m_titleLabel)
        return;
    m_crumbLabel->setText(m_crumbNames.isEmpty() ? u"我的笔记"_s : m_crumbNames.join(u" › "_s));
    m_titleLabel->setText(titleText());
    m_planButton->setText(reviewModeLabel());
    m_planButton->setEnabled(!m_saving);
    m_headerStatus->setStatus(m_status);
    m_saveButton->setEnabled(!m_saving);
    m_saveButton->setIcon(m_saving ? QIcon() : m_saveIcon);
    m_doneButton->setEnabled(!m_saving);
    for (QPushButton* button : {m_planButton, m_saveButton, m_doneButton})
        button->setCursor(button->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DesktopEditorView::refreshFooter()
{
    if (!m_footerStatus)
        return;
    m_footerStatus->setStatus(m_status);
    m_countsLabel->setText(countsText());
}

void DesktopEditorView::applyWidth()
{
    if (!m_headerLayout)
        return;
    const int w = windowWidth();
    const int padding = w >= 1024 ? 32 : 20;
    m_headerLayout->setContentsMargins(padding, 0, padding, 0);
    m_crumbLabel->setVisible(w >= 1024);
    m_headerStatus->setVisible(w >= 900);
    m_addCardMenu->setVisible(w >= 1024);
    m_keyHints->setVisible(w >= 1024);
    const int margin = w >= 1280 ? 40 : w >= 1024 ? 32 : 16;
    m_cardMargins->setContentsMargins(margin - 6, 24 - 6, margin - 6, 24 - 6);
    m_toolbar->setShowsLabel(w >= 1024);
}

} // namespace bw
