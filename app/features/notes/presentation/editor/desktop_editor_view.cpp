/*
 * Runs the note editor's screen: it builds the widgets, creates the objects that load, save,
 * follow downloads and handle leaving, and turns their signals into refreshes of the header,
 * footer, toolbar and cards. These objects share one note model, which also supplies the cards to
 * the column. Building may wait for a parent, so many entry points first test whether it has
 * happened. Loading starts when the view is visible. The toolbar and the card sections must let go
 * of an editing state before the model drops it, which fixes the order of steps in resets,
 * deletions and destruction.
 */
#include "app/features/notes/presentation/editor/desktop_editor_view.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/confirm_dialog.h"
#include "app/components/editor/editor_toolbar.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "app/components/spinner.h"
#include "app/features/notes/application/rich_text_image_notifier.h"
#include "app/features/notes/presentation/editor/editor_chrome.h"
#include "app/features/notes/presentation/editor/editor_download_follower.h"
#include "app/features/notes/presentation/editor/editor_save_controller.h"
#include "app/features/notes/presentation/editor/editor_way_out.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

void DesktopEditorView::setStructuredEditorBuilder(StructuredEditorBuilder builder)
{
    EditorCardColumn::setStructuredEditorBuilder(std::move(builder));
}

// Passes no scope, so the shared constructor looks it up from the view's place in the widget tree.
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
    , m_inputType(noteType)
    , m_onClose(std::move(onClose))
    , m_crumbNames(std::move(crumbNames))
{
    // The clock callback reads m_scope at each call, so the model can be made before build() has
    // set a scope; until then the time is 0.
    m_model = new EditorNoteModel(
        std::move(noteId), [this] { return m_scope ? m_scope->read(platform::deviceClockProvider).nowMs() : 0; }, this);
    // A given scope or a parent is enough to build at once. With neither, there is no ancestor to
    // ask for a scope yet.
    if (scope || parent) {
        build(scope ? *scope : platform::ProviderScope::of(this));
        return;
    }
    // Queued to the event loop, which gives the creator time to put the view into a parent. With
    // this view as the context object, the call is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { build(platform::ProviderScope::of(this)); }, Qt::QueuedConnection);
}

DesktopEditorView::~DesktopEditorView()
{
    // The sections and the toolbar show the model's editing states: they go first.
    if (m_toolbar)
        m_toolbar->bind(nullptr);
    // QWidget's destructor deletes children in the order they were added, and the model was added
    // first. Clearing here keeps the sections from outliving the states they show.
    if (m_cardColumn)
        m_cardColumn->clear();
}

// Before build() there is no loader, and that counts as loading, so callers do not take an unbuilt
// view for a finished one.
bool DesktopEditorView::isLoading() const
{
    return !m_loader || m_loader->isLoading();
}

const std::optional<QString>& DesktopEditorView::errorText() const
{
    // A static empty value, because the function returns a reference and a local one would be gone
    // on return.
    static const std::optional<QString> none;
    return m_loader ? m_loader->errorText() : none;
}

EditorSaveStatus DesktopEditorView::saveStatus() const
{
    // Nothing can have been typed before build(), so the status starts as saved.
    return m_save ? m_save->status() : EditorSaveStatus::saved;
}

bool DesktopEditorView::isSaving() const
{
    return m_save && m_save->isSaving();
}

bool DesktopEditorView::isShown() const
{
    return m_loader && m_loader->isShown();
}

CardSection* DesktopEditorView::sectionOf(const QString& cardId) const
{
    return m_cardColumn ? m_cardColumn->sectionOf(cardId) : nullptr;
}

void DesktopEditorView::build(platform::ProviderScope& scope)
{
    // A second call does nothing, so the widgets, owners and connections are made once.
    if (m_scope)
        return;
    // Kept as a pointer and read by later callbacks, such as the image and plan actions, so the
    // scope has to outlive the view.
    m_scope = &scope;
    setObjectName(u"desktopEditorView"_s);
    setFocusPolicy(Qt::StrongFocus);
    m_loader = new EditorLoader(scope, *m_model, m_inputType, this);
    // Made before the follower and the way out, since both are given a reference to it.
    m_save = new EditorSaveController(scope, *m_model, m_parentFolderId, this);
    m_follower = new EditorDownloadFollower(
        scope, *m_model, *m_save, [this] { return isShown(); }, this);
    m_wayOut = new EditorWayOut(
        scope, *m_model, *m_save, [this] { return isLoading(); }, this);
    // Registers this view in the open edits, so whoever asks them about leaving reaches leave()
    // and gets this editor's answer.
    scope.read(openEditsProvider).add(this, [this](LeaveWay way, std::function<void(LeaveAnswer)> answer) {
        leave(way, std::move(answer));
    });
    // The widgets must exist before connectOwners() connects them, and the connections must be in
    // place before the loader can start below.
    buildScreens();
    connectOwners();
    // The layout depends on the window's width, which can change without a resize event for this
    // view, so the window is watched too.
    if (QWidget* top = window(); top && top != this)
        top->installEventFilter(this);
    showScreen();
    applyWidth();
    // When building was put off, the show event may already have passed without a loader to start.
    // If the view is still hidden, showEvent() starts the loading later.
    if (isVisible())
        m_loader->start();
}

// Makes the three pages of the stack, loading, error and main, of which showScreen() picks one.
// The main page runs from top to bottom: header, notice bar, toolbar row, cards, footer.
void DesktopEditorView::buildScreens()
{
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

    m_errorScreen = new EditorErrorScreen(m_screens);
    connect(m_errorScreen, &EditorErrorScreen::retryClicked, this, &DesktopEditorView::retry);
    // Calls the close callback directly, without the question about unsaved edits that
    // closeEditor() asks.
    connect(m_errorScreen, &EditorErrorScreen::closeClicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_screens->addWidget(m_errorScreen);

    m_mainScreen = new EditorBackground(m_screens);
    auto* main = new QVBoxLayout(m_mainScreen);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    m_header = new EditorHeader(m_mainScreen);
    main->addWidget(m_header);
    m_elsewhereBar = new ElsewhereBar(m_mainScreen);
    main->addWidget(m_elsewhereBar);

    auto* toolbarRow = new QWidget(m_mainScreen);
    toolbarRow->setObjectName(u"editorToolbarRow"_s);
    auto* toolbarLayout = new QHBoxLayout(toolbarRow);
    toolbarLayout->setContentsMargins(16, 0, 16, 0);
    m_toolbar = new EditorToolbar(toolbarRow);
    // The row is 46 high unless the bar itself needs more.
    toolbarRow->setFixedHeight(toolbarRowHeight);
    m_toolbar->setInsertImageAction([this] { insertImage(); });
    m_addCardMenu = new AddCardMenu([this](const QString& title) { addSupplementCard(title); }, toolbarRow);
    // Equal stretches on both sides centre the toolbar in the space left of the add-card menu.
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_toolbar);
    toolbarLayout->addStretch(1);
    toolbarLayout->addWidget(m_addCardMenu);
    main->addWidget(toolbarRow);

    m_cardColumn = new EditorCardColumn({.deleteCard = [this](const QString& cardId) { deleteCard(cardId); },
                                         .changeExtra =
                                             [this](const QString& cardId, const Json& extra) {
                                                 // This change comes from a callback, not from the
                                                 // model's edited signal, so it is marked dirty by
                                                 // hand. The handler asks for no rebuild, so the
                                                 // reporting section is left standing.
                                                 m_model->setCardExtra(cardId, extra);
                                                 m_save->markDirty();
                                             }},
                                        m_mainScreen);
    main->addWidget(m_cardColumn, 1);
    m_footer = new EditorFooter(m_mainScreen);
    main->addWidget(m_footer);
    m_screens->addWidget(m_mainScreen);
}

// Wires the parts together: clicks come in from the header and the bar, and changes in the model,
// loader, saver, follower and way out go back to the widgets. The parts do not connect to each
// other, apart from the follower's notice, which goes straight to the bar.
void DesktopEditorView::connectOwners()
{
    connect(m_header, &EditorHeader::backClicked, this, &DesktopEditorView::closeEditor);
    connect(m_header, &EditorHeader::planClicked, this, &DesktopEditorView::showPlanPicker);
    connect(m_header, &EditorHeader::saveClicked, this, [this] { saveNote(); });
    connect(m_header, &EditorHeader::doneClicked, this, &DesktopEditorView::saveAndClose);
    connect(m_elsewhereBar, &ElsewhereBar::takeOtherClicked, this, &DesktopEditorView::takeOtherDevicesVersion);
    connect(m_elsewhereBar, &ElsewhereBar::keepMineClicked, this, &DesktopEditorView::keepOwnVersion);

    // Typing only marks the note dirty and renews the character counts. The header follows when
    // the save controller reports a new status.
    connect(m_model, &EditorNoteModel::edited, this, [this] {
        m_save->markDirty();
        refreshFooter();
    });
    connect(m_model, &EditorNoteModel::cardSelected, this, &DesktopEditorView::setActiveCard);
    // Renaming keeps the section in place and lets sectionOf() find it under the new id, with no
    // rebuild under the user's cursor.
    connect(m_model, &EditorNoteModel::cardIdChanged, this,
            [this](const QString& oldId, const QString& newId) { m_cardColumn->renameSection(oldId, newId); });
    // A card the user types in keeps the keyboard when the cards are rebuilt under it.
    auto typing = std::make_shared<bool>(false);
    // Runs while the old cards still exist. Whether the keyboard is in the column has to be noted
    // before clear(), because clearing takes the focused editor away.
    connect(m_model, &EditorNoteModel::cardsAboutToReset, this, [this, typing] {
        const QWidget* focused = QApplication::focusWidget();
        *typing = focused && m_cardColumn->isAncestorOf(focused);
        m_toolbar->bind(nullptr);
        m_cardColumn->clear();
    });
    // The second half of the reset: new sections first, then the focus, which needs them. The flag
    // is read and cleared in one step, so it serves only the reset it was set for.
    connect(m_model, &EditorNoteModel::cardsReset, this, [this, typing] {
        rebuildCards();
        refreshHeader();
        if (std::exchange(*typing, false))
            focusActiveCard();
    });

    connect(m_loader, &EditorLoader::stateChanged, this, &DesktopEditorView::showScreen);
    connect(m_loader, &EditorLoader::planSelected, this, &DesktopEditorView::refreshHeader);
    // The first card gets the keyboard before initialised() is emitted, so listeners meet a view
    // that is ready for typing.
    connect(m_loader, &EditorLoader::finished, this, [this] {
        focusActiveCard();
        m_follower->readPath();
        emit initialised();
    });

    // The view's own widgets are refreshed before the signal goes out, so listeners see header and
    // footer already in the new status.
    connect(m_save, &EditorSaveController::statusChanged, this, [this](EditorSaveStatus status) {
        refreshHeader();
        refreshFooter();
        emit saveStatusChanged(status);
    });
    connect(m_save, &EditorSaveController::headerChanged, this, &DesktopEditorView::refreshHeader);
    connect(m_save, &EditorSaveController::saveFinished, this, &DesktopEditorView::saveFinished);

    connect(m_follower, &EditorDownloadFollower::noticeChanged, m_elsewhereBar, &ElsewhereBar::showNotice);
    connect(m_follower, &EditorDownloadFollower::pathChanged, this, [this](const QStringList& names) {
        m_crumbNames = names;
        refreshHeader();
    });
    // The notice is cleared here directly, since this event comes from the way out and not from
    // the follower that normally drives the bar.
    connect(m_wayOut, &EditorWayOut::storedAsNewNote, this, [this] {
        m_elsewhereBar->showNotice(std::nullopt, false);
        refreshHeader();
    });
}

void DesktopEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the view again, for example after a page change, does not load a second time.
    if (m_loader && !m_loader->hasStarted())
        m_loader->start();
    // isAncestorOf() is false for a null focus widget too, so the view also takes the keyboard
    // when nobody has it. Focus already inside the view is left alone.
    if (!isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    // Needed besides focusInEvent(), which does not run when the view already had the focus or
    // when a child holds it.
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

// Serves two purposes: resizes of the window lead to a new layout, and a focus change into a
// card's widget makes that card current. Events are passed on and not swallowed.
bool DesktopEditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == window())
        applyWidth();
    if (event->type() == QEvent::FocusIn) {
        // Only widgets that carry a cardId property count; for others the property is empty.
        // Comparing with the active id avoids repeating the work when setActiveCard() itself moved
        // the focus here.
        const QString id = watched->property("cardId").toString();
        if (!id.isEmpty() && m_model->activeCardId() != id)
            setActiveCard(id);
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopEditorView::keyPressEvent(QKeyEvent* event)
{
    // While loading or showing an error there is no note to save or leave, so the keys go on to
    // the parent.
    if (!isShown()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (control && event->key() == Qt::Key_S) {
        // A fresh press always asks for a save. Repeats from a held key are skipped while a save
        // is running. The event is accepted either way, so the shortcut goes no further.
        if (!event->isAutoRepeat() || !isSaving())
            saveNote();
        event->accept();
        return;
    }
    // Escape counts only without modifiers, whereas the save shortcut tests just the Ctrl bit, so
    // Ctrl+Shift+S saves as well.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeEditor();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The width limits refer to the whole window, so a panel beside the editor does not change which
// parts are shown.
int DesktopEditorView::windowWidth() const
{
    const QWidget* top = window();
    return top ? top->width() : width();
}

void DesktopEditorView::retry()
{
    if (m_loader)
        m_loader->retry();
}

// ---- cards ----------------------------------------------------------------

void DesktopEditorView::setActiveCard(const QString& cardId)
{
    // The model comes first, because the three refreshes below read the active card from it.
    m_model->setActiveCardId(cardId);
    refreshActive();
    refreshToolbar();
    focusActiveCard();
}

// Puts the keyboard into the current card if the note is on screen and the user is not busy
// elsewhere. It is called freely after loads, rebuilds and focus changes, so each unsuitable case
// simply returns.
void DesktopEditorView::focusActiveCard()
{
    if (!isShown() || !m_model->activeCardId() || !isVisible())
        return;
    CardSection* section = sectionOf(*m_model->activeCardId());
    // An editor that already has the focus is left untouched. This also ends the round from
    // eventFilter() through setActiveCard() back to here.
    if (!section || section->cardEditor()->editor()->hasFocus())
        return;
    // Never taken from a dialog or another part of the window the user went to.
    const QWidget* focused = QApplication::focusWidget();
    // No focus at all, focus on the view itself or focus inside it lets the card take over;
    // another widget in the same window keeps it.
    if (focused && focused != this && !isAncestorOf(focused) && focused->window() == window())
        return;
    // The highlighted card takes what is typed next, without a click first.
    section->cardEditor()->takeFocus(Qt::OtherFocusReason);
}

// The section for the new card exists only after the rebuild, so the focus comes last.
void DesktopEditorView::addSupplementCard(const QString& title)
{
    m_model->addSupplementCard(title);
    rebuildCards();
    m_save->markDirty();
    focusActiveCard();
}

// Removes a card after asking. Unknown ids are ignored, and protected cards are refused with a
// message before any question is shown.
void DesktopEditorView::deleteCard(const QString& cardId)
{
    const QList<NoteCard>& cards = m_model->cards();
    // A card without an id is compared as an empty string.
    const auto it = std::find_if(cards.cbegin(), cards.cend(),
                                 [&cardId](const NoteCard& c) { return c.id.value_or(QString()) == cardId; });
    if (it == cards.cend())
        return;
    if (m_model->isProtectedCard(*it)) {
        ToastUtils::showError(this, u"主卡片不可删除"_s);
        return;
    }
    const QString title = it->title && !it->title->isEmpty() ? *it->title : u"卡片"_s;
    QPointer<DesktopEditorView> self(this);
    // The answer comes later, when the cards may have been reset. The callback therefore keeps the
    // id instead of the iterator, and a guarded pointer in case the view has gone.
    platform::OverlayHost::of(this).showDialog(
        new ConfirmDialog(u"删除卡片"_s, u"确定删除「"_s + title + u"」吗？"_s, u"取消"_s, u"删除"_s, true),
        [self, cardId](std::optional<bool> answer) {
            // Both the cancel button (false) and a dismissal (no value) end here.
            if (!self || answer != true)
                return;
            // Everything that shows the card's editing state lets go first: the toolbar, then the
            // section. Only then does the model drop the card, and the rebuild shows what is left.
            if (self->m_toolbar->state() == self->editorStateOf(cardId))
                self->m_toolbar->bind(nullptr);
            self->m_cardColumn->removeSection(cardId);
            self->m_model->removeCard(cardId);
            self->rebuildCards();
            self->m_save->markDirty();
            self->focusActiveCard();
        });
}

void DesktopEditorView::insertImage()
{
    // With no active card the image goes to the first one, the same fallback that refreshToolbar()
    // uses.
    std::optional<QString> target = m_model->activeCardId();
    if (!target && !m_model->cards().isEmpty())
        target = m_model->cards().front().id;
    // A card without an editing state cannot take an image, so the picker is not opened for it.
    if (!target || !editorStateOf(*target))
        return;
    QPointer<DesktopEditorView> self(this);
    // The target is fixed before the picker opens. Selecting another card in the meantime does not
    // redirect the image.
    const QString cardId = *target;
    m_scope->read(richTextImageProvider)
        .pickAndSaveImageDesktop(
            [self, cardId](std::optional<QString> url) {
                if (!self)
                    return;
                // The picker took the keyboard; typing goes on in the card.
                const auto refocus = qScopeGuard([self, cardId] {
                    // Runs on every way out of the callback after this point, including a
                    // cancelled pick. The card is looked up again by id, since its section may
                    // have been replaced or removed.
                    if (CardSection* section = self ? self->sectionOf(cardId) : nullptr)
                        section->cardEditor()->takeFocus(Qt::OtherFocusReason);
                });
                if (!url)
                    return;
                // A false result means that no image went in, so the note is not marked dirty.
                if (!self->m_model->insertImageBlock(cardId, *url))
                    return;
                self->m_save->markDirty();
            },
            [self](const AppException& e) {
                if (self)
                    ToastUtils::showError(self, u"插入图片失败："_s + e.message());
            });
}

// ---- saving ---------------------------------------------------------------

void DesktopEditorView::saveNote(std::function<void()> done)
{
    // Before build() there is nothing to save, but done is still called, so callers that wait for
    // it can go on.
    if (!m_save) {
        if (done)
            done();
        return;
    }
    m_save->saveNote(std::move(done));
}

// Saves without asking and closes only if the status is saved, no save is still running and the
// save was not refused. In the other cases the editor stays open.
void DesktopEditorView::saveAndClose()
{
    QPointer<DesktopEditorView> self(this);
    saveNote([self] {
        // A refused save stays open with its message, also when nothing was typed.
        if (self && self->saveStatus() == EditorSaveStatus::saved && !self->isSaving() && !self->m_save->saveRefused()
            && self->m_onClose)
            self->m_onClose();
    });
}

void DesktopEditorView::closeEditor()
{
    QPointer<DesktopEditorView> self(this);
    // Shared by the paths that really close: nothing unsaved, the user declined to save, or the
    // save succeeded.
    auto leave = [self] {
        if (!self)
            return;
        // The page outlives the view: the save's outcome is shown there.
        if (self->m_save)
            self->m_save->leaveRunningSave(self->parentWidget() ? self->parentWidget() : self->window());
        // Comes last, because the owner may delete the view in response.
        if (self->m_onClose)
            self->m_onClose();
    };
    // Without unsaved edits no question is asked, even if a save is still running; its outcome is
    // then shown on the parent.
    if (!m_save || !m_save->holdsUnsavedEdits()) {
        leave();
        return;
    }
    auto* prompt = new ConfirmDialog(u"未保存的修改"_s, u"笔记有未保存的修改，是否保存后退出？"_s, u"不保存"_s,
                                     u"保存并退出"_s, false);
    if (m_wayOut)
        m_wayOut->holdPrompt(prompt);
    platform::OverlayHost::of(this).showDialog(prompt, [self, leave](std::optional<bool> answer) {
        // Dismissed (Esc, a click outside): the editor stays open with the edits.
        if (!self || !answer)
            return;
        // The answer has three values: none stays, false leaves without saving, and true goes on
        // to the save below.
        if (!*answer) {
            leave();
            return;
        }
        // Leaving after a failed save would lose the edits: stay with "保存失败".
        self->saveNote([self, leave] {
            if (self && self->saveStatus() == EditorSaveStatus::saved && !self->isSaving())
                leave();
        });
    });
}

void DesktopEditorView::leave(LeaveWay way, std::function<void(LeaveAnswer)> answer)
{
    if (!m_wayOut) {
        answer(LeaveAnswer::go); // not built yet: nothing typed
        return;
    }
    m_wayOut->leave(way, std::move(answer));
}

// ---- another device's changes --------------------------------------------

void DesktopEditorView::takeOtherDevicesVersion()
{
    if (m_follower)
        m_follower->takeOtherDevicesVersion();
}

void DesktopEditorView::keepOwnVersion()
{
    if (m_follower)
        m_follower->keepOwnVersion();
}

std::optional<QString> DesktopEditorView::elsewhereNotice() const
{
    return m_follower ? m_follower->notice() : std::nullopt;
}

// ---- plan -----------------------------------------------------------------

QString DesktopEditorView::reviewModeLabel() const
{
    const std::optional<ReviewPlan>& plan = m_model->plan();
    if (!plan)
        return u"复习方式"_s;
    if (plan->planType == u"sm19")
        return u"SM-19"_s;
    if (plan->planType == u"fsrs7")
        return u"FSRS-7"_s;
    // Every plan type other than the two above is shown as custom stages; only a missing plan gets
    // the general label.
    return u"自定义阶段"_s;
}

void DesktopEditorView::showPlanPicker()
{
    // The plan cannot be changed while a save is running.
    if (isSaving())
        return;
    QPointer<DesktopEditorView> self(this);
    // The callbacks have to close a popup that open() has not returned yet, so they share a holder
    // that is filled by the assignment below. The inner QPointer becomes null when the popup is
    // destroyed, and closing then does nothing.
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
            // Only the navigation index changes here; the editor's close callback is not called.
            if (self)
                self->m_scope->read(desktopNavIndexProvider).setState(navIndex::planList);
        });
}

void DesktopEditorView::choosePlan(const ReviewPlan& plan)
{
    // The model returns whether it took the plan, and the label in the header is renewed only
    // then.
    if (m_model->choosePlan(plan))
        refreshHeader();
}

// ---- screens --------------------------------------------------------------

QString DesktopEditorView::titleText() const
{
    // Without an id the note is new. With an id but no row, its data has not arrived yet.
    // Otherwise the row's folderName is the title.
    if (!currentNoteId())
        return u"新建笔记"_s;
    if (!m_model->baseRow())
        return u"加载中…"_s;
    return m_model->baseRow()->folderName;
}

QString DesktopEditorView::countsText() const
{
    if (noteType() == NoteType::qa) {
        return u"问题 %1 字 · 答案 %2 字"_s.arg(charCount(u"question"_s)).arg(charCount(u"answer"_s));
    }
    // Other kinds show one number, for the first of their main card types. The list must not be
    // empty, since front() is taken without a check.
    return u"字数 %1"_s.arg(charCount(mainCardTypes(noteType()).front()));
}

void DesktopEditorView::showScreen()
{
    if (!m_screens)
        return;
    // Loading is tested before the error, so a retry shows the spinner even if an error text is
    // still held.
    if (isLoading()) {
        m_screens->setCurrentWidget(m_loadingScreen);
    } else if (errorText()) {
        m_errorScreen->setText(*errorText());
        m_screens->setCurrentWidget(m_errorScreen);
    } else {
        m_screens->setCurrentWidget(m_mainScreen);
        // The header, footer and toolbar are brought up to date each time the main page is chosen.
        refreshHeader();
        refreshFooter();
        refreshToolbar();
    }
}

void DesktopEditorView::rebuildCards()
{
    if (!m_cardColumn)
        return;
    // Unbinding comes before the rebuild for two reasons: the toolbar must not hold an editor that
    // is being replaced, and refreshToolbar() binds again only when the state differs. Without it,
    // an unchanged state would keep the toolbar on the old editor.
    m_toolbar->bind(nullptr);
    m_cardColumn->rebuild(*m_model, this);
    refreshActive();
    refreshToolbar();
    refreshFooter();
}

void DesktopEditorView::refreshActive()
{
    if (m_cardColumn)
        m_cardColumn->refreshActive(m_model->activeCardId());
}

void DesktopEditorView::refreshToolbar()
{
    if (!m_toolbar)
        return;
    // Falls back to the first card without making it the active one.
    std::optional<QString> cardId = m_model->activeCardId();
    if (!cardId && !m_model->cards().isEmpty())
        cardId = m_model->cards().front().id;
    CardSection* section = cardId ? sectionOf(*cardId) : nullptr;
    EditorState* state = cardId ? editorStateOf(*cardId) : nullptr;
    // A card without an editing state or a section has nothing to format, so the toolbar is hidden
    // as well as unbound.
    if (!state || !section) {
        m_toolbar->bind(nullptr);
        m_toolbar->hide();
        return;
    }
    const auto card = std::find_if(m_model->cards().cbegin(), m_model->cards().cend(),
                                   [&cardId](const NoteCard& c) { return c.id == cardId; });
    // Binding is skipped when the toolbar already shows this state, as this runs on each change of
    // card and screen.
    if (m_toolbar->state() != state)
        m_toolbar->bind(state, section->cardEditor()->editor());
    m_toolbar->setLabel(CardVisualStyle::of(card == m_model->cards().cend() ? QString() : card->cardType).label);
    m_toolbar->setShowsLabel(windowWidth() >= 1024);
    m_toolbar->show();
}

void DesktopEditorView::refreshHeader()
{
    if (!m_header)
        return;
    // Folder names are joined into one path, so "A" and "B" become "A › B"; an empty list shows
    // the general name instead.
    m_header->refresh(m_crumbNames.isEmpty() ? u"我的笔记"_s : m_crumbNames.join(u" › "_s), titleText(),
                      reviewModeLabel(), saveStatus(), isSaving());
}

void DesktopEditorView::refreshFooter()
{
    if (!m_footer)
        return;
    m_footer->refresh(saveStatus(), countsText());
}

void DesktopEditorView::applyWidth()
{
    // The header stands for all the widgets used below, because buildScreens() makes them
    // together. Resize events that arrive before that are ignored.
    if (!m_header)
        return;
    const int w = windowWidth();
    m_header->applyWidth(w);
    m_footer->applyWidth(w);
    // At 1024 the menu and the toolbar's label are shown, at 1023 both are hidden.
    // refreshToolbar() tests the same limit, so the two places must change together.
    m_addCardMenu->setVisible(w >= 1024);
    m_cardColumn->applyWidth(w);
    m_toolbar->setShowsLabel(w >= 1024);
}

} // namespace bw
