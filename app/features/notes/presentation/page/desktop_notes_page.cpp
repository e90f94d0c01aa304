/*
 * Builds the notes page and swaps it between a browser row (folder tree and note list) and a
 * single editor. Clicks in these widgets go to the page state, which changes its fields and emits
 * changed; rebuild then brings the widgets in line with the fields. The widgets come from the
 * parts functions, so the code here decides when one is made, told of a new folder or dropped.
 * Window size is a second input: show and resize events lead to layoutBrowser, which adds or drops
 * the tree.
 */
#include "app/features/notes/presentation/page/desktop_notes_page.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "platform/state/provider_scope.h"
#include "platform/ui/retire_widget.h"

namespace bw {

using namespace Qt::StringLiterals;

DesktopNotesPage::DesktopNotesPage(platform::ProviderScope& scope,
                                   std::function<void(std::function<void()>)> onRegisterCreateNote,
                                   std::function<void()> onOpenSettings, std::function<void(bool)> onEditingChanged,
                                   QWidget* parent, std::optional<NotesPageParts> parts)
    : QWidget(parent)
    , m_onRegisterCreateNote(std::move(onRegisterCreateNote))
    , m_onOpenSettings(std::move(onOpenSettings))
    , m_onEditingChanged(std::move(onEditingChanged))
{
    build(scope, std::move(parts));
}

DesktopNotesPage::DesktopNotesPage(std::function<void(std::function<void()>)> onRegisterCreateNote,
                                   std::function<void()> onOpenSettings, std::function<void(bool)> onEditingChanged,
                                   QWidget* parent, std::optional<NotesPageParts> parts)
    : QWidget(parent)
    , m_onRegisterCreateNote(std::move(onRegisterCreateNote))
    , m_onOpenSettings(std::move(onOpenSettings))
    , m_onEditingChanged(std::move(onEditingChanged))
{
    // With a parent the scope can be looked up at once. Without one the build waits for the event
    // loop, so the caller can still give the page a parent; if the page is destroyed first, Qt
    // drops the queued call.
    if (parent) {
        build(platform::ProviderScope::of(this), std::move(parts));
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, parts = std::move(parts)]() mutable { build(platform::ProviderScope::of(this), std::move(parts)); },
        Qt::QueuedConnection);
}

void DesktopNotesPage::build(platform::ProviderScope& scope, std::optional<NotesPageParts> parts)
{
    // A second build would add another state and another set of widgets, so only the first one
    // counts.
    if (m_state)
        return;
    setObjectName(u"desktopNotesPage"_s);
    m_parts = parts ? std::move(*parts) : notesPageParts();

    NotesPageUi ui;
    ui.chooseNoteType = [this](std::function<void(std::optional<NoteType>)> done) {
        m_parts.chooseNoteType(this, std::move(done));
    };
    if (m_parts.openAiGenerate) {
        ui.openAiGenerate = [this](std::optional<QString> folderId, int level) {
            m_parts.openAiGenerate(this, m_onOpenSettings, std::move(folderId), level);
        };
    }
    ui.editingChanged = [this](bool open) {
        if (m_onEditingChanged)
            m_onEditingChanged(open);
    };
    m_state = new DesktopNotesPageState(scope, std::move(ui), this);
    connect(m_state, &DesktopNotesPageState::changed, this, &DesktopNotesPage::rebuild);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_browser = new QWidget(this);
    m_browser->setObjectName(u"notesBrowser"_s);
    m_row = new QHBoxLayout(m_browser);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    outer->addWidget(m_browser);

    makeList();

    // The receiver may keep this function longer than the page lives, so it holds a guarded
    // pointer and does nothing once the page is gone.
    if (m_onRegisterCreateNote)
        m_onRegisterCreateNote([self = QPointer(this)] {
            if (self)
                self->m_state->createNote();
        });
    // The state emits changed only on later changes, so the first layout, tree included, is
    // started here.
    rebuild();
}

void DesktopNotesPage::makeList()
{
    m_listFolder = listFolder();
    NotesListActions listActions;
    listActions.openFolder = [this](QString id, QString name) { m_state->openFolder(id, name); };
    listActions.openNote = [this](QString id) { m_state->openNote(id); };
    listActions.createNote = [this] { m_state->createNote(); };
    listActions.aiGenerate = [this] { m_state->openAiGenerate(); };
    m_list = m_parts.makeList(m_listFolder, std::move(listActions), m_browser);
    m_row->addWidget(m_list, 1);
    m_list->show(); // made after the page was shown, it would stay hidden
}

void DesktopNotesPage::dropPart(QPointer<QWidget>& part)
{
    if (!part)
        return;
    // The part may be the one asking (a click of its own): it goes once that call returns.
    QWidget* w = part;
    // Cleared at once, so that rebuild and layoutBrowser see an empty slot and can make a new part
    // while the old widget is still going.
    part = nullptr;
    platform::retireWidget(w);
}

int DesktopNotesPage::windowWidth() const
{
    return window()->width();
}

bool DesktopNotesPage::isTreeShown() const
{
    return m_tree && !m_state->isEditing();
}

NotesListFolder DesktopNotesPage::listFolder() const
{
    // back() relies on the path holding at least the top entry; at the top the id is none while
    // the name is still the top's.
    const QList<BreadcrumbEntry>& crumbs = m_state->crumbs();
    return {m_state->shownFolderId(), crumbs.back().name, crumbs};
}

void DesktopNotesPage::rebuild()
{
    const NotesPageFields& f = m_state->fields();
    if (f.editingNoteId) {
        // An editor already open is kept, so a path corrected after a data change does not throw
        // away the widget being typed in.
        if (!m_editor) {
            NotesEditorArgs args;
            args.folderId = f.editorFolderId.value_or(QString());
            // A new note is marked by an empty id; it reaches the editor as no id at all, along
            // with the chosen type.
            if (!f.editingNoteId->isEmpty())
                args.noteId = f.editingNoteId;
            args.noteType = f.newNoteType;
            args.onClose = [self = QPointer(this)] {
                if (self)
                    self->m_state->closeEditor();
            };
            args.crumbNames = m_state->crumbNames();
            m_editor = m_parts.makeEditor(std::move(args), this);
            layout()->addWidget(m_editor);
        }
        // The editor takes the place of both; they start afresh when it closes.
        dropPart(m_tree);
        dropPart(m_list);
        m_browser->hide();
        m_editor->show();
        // Not taken from the card the user is typing in.
        if (!m_editor->isAncestorOf(QApplication::focusWidget()))
            m_editor->setFocus();
        return;
    }
    closeEditorView();
    m_browser->show();
    const NotesListFolder folder = listFolder();
    if (!m_list) {
        makeList();
    } else if (!(folder == m_listFolder)) {
        // The existing list is told of the new folder instead of being made again.
        m_listFolder = folder;
        m_parts.setListFolder(m_list, folder);
    }
    layoutBrowser();
}

void DesktopNotesPage::closeEditorView()
{
    if (!m_editor)
        return;
    // The editor may be the one asking to close: it goes once its call returns.
    QWidget* editor = m_editor;
    m_editor = nullptr;
    editor->hide();
    layout()->removeWidget(editor);
    editor->deleteLater();
}

void DesktopNotesPage::layoutBrowser()
{
    // Show and resize events can come before a queued build has made the state; while editing, the
    // tree stays dropped.
    if (!m_state || m_state->isEditing())
        return;
    // The window's width counts, not the page's: 1024 or more shows the tree, 1023 drops it,
    // however much of the window the page fills.
    const int width = windowWidth();
    const bool wide = width >= treeBreakpoint;
    if (wide && !m_tree) {
        NotesTreeActions actions;
        actions.openFolder = [this](std::optional<QString> id, QString name) { m_state->openFolderFromTree(id, name); };
        actions.openNote = [this](QString id) { m_state->openNote(id); };
        actions.createNote = [this] { m_state->createNote(); };
        actions.createNoteAt = [this](std::optional<QString> id) { m_state->createNoteAt(id); };
        m_treeFolder = m_state->shownFolderId();
        m_tree = m_parts.makeTree(m_treeFolder, std::move(actions), m_browser);
        m_row->insertWidget(0, m_tree);
    }
    if (!wide) {
        dropPart(m_tree); // a narrow window shows no tree; it comes back afresh
        return;
    }
    if (m_treeFolder != m_state->shownFolderId()) {
        m_treeFolder = m_state->shownFolderId();
        m_parts.setTreeFolder(m_tree, m_treeFolder);
    }
    m_tree->setFixedWidth(m_parts.treeWidth(width));
    m_tree->show();
}

void DesktopNotesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The breakpoint follows the window, which may change size without the page.
    if (window() != m_watchedWindow) {
        // The page may have moved to another window since it was last shown; the filter comes off
        // the old one so its events no longer arrive here.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        // A page that is its own window gets its size changes through resizeEvent already.
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    layoutBrowser();
}

void DesktopNotesPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBrowser();
}

bool DesktopNotesPage::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class's answer lets it go on to the window.
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        layoutBrowser();
    return QWidget::eventFilter(watched, event);
}

} // namespace bw
