/*
 * Keeps the folder path shown and the editor's mode as one set of fields. Navigation and editor
 * calls change them through update, which emits changed only on a real difference. Stored paths
 * arrive later through callbacks, so a ticket number, a copy of the path asked about and guarded
 * pointers help decide whether an answer still counts. A change of the notes data version starts
 * checkCrumbs, which brings the path in line with the stored folders.
 */
#include "app/features/notes/presentation/page/desktop_notes_page_state.h"

#include <QPointer>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/note_repository.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

const QString DesktopNotesPageState::rootName = u"我的笔记"_s;

namespace {

BreadcrumbEntry rootCrumb()
{
    return {QString(), DesktopNotesPageState::rootName};
}

// An empty id and no id both mean the top; they are made one here so that callers test only for
// none.
std::optional<QString> folderIdOf(const std::optional<QString>& id)
{
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

} // namespace

DesktopNotesPageState::DesktopNotesPageState(platform::ProviderScope& scope, NotesPageUi ui, QObject* parent)
    : QObject(parent)
    , m_scope(scope)
    , m_ui(std::move(ui))
{
    m_fields.crumbs = {rootCrumb()};
    scope.watch(notesDataVersionProvider, this, [this] { checkCrumbs(); });
}

std::optional<QString> DesktopNotesPageState::shownFolderId() const
{
    return folderIdOf(m_fields.crumbs.back().id);
}

std::optional<QString> DesktopNotesPageState::currentFolderId() const
{
    return isEditing() ? folderIdOf(m_fields.editorFolderId) : shownFolderId();
}

QStringList DesktopNotesPageState::crumbNames() const
{
    QStringList names;
    for (const BreadcrumbEntry& c : m_fields.crumbs)
        names << c.name;
    return names;
}

void DesktopNotesPageState::update(const std::function<void(NotesPageFields&)>& change)
{
    // The change works on a copy, so it can still read the old fields through this object.
    // Listeners run after the new ones are stored.
    NotesPageFields next = m_fields;
    change(next);
    if (next == m_fields)
        return;
    m_fields = std::move(next);
    emit changed();
}

void DesktopNotesPageState::setEditing(bool open)
{
    if (m_ui.editingChanged)
        m_ui.editingChanged(open);
}

void DesktopNotesPageState::openFolder(const std::optional<QString>& id, const QString& name)
{
    // Makes a path still being read for an earlier tree pick out of date.
    ++m_openTicket;
    update([&](NotesPageFields& f) {
        if (!folderIdOf(id)) {
            f.crumbs = {rootCrumb()};
            return;
        }
        // Starts behind the top entry. With top, A, B, C shown, opening A matches at 1 and resizes
        // to 2 entries: top, A.
        for (qsizetype i = 1; i < f.crumbs.size(); ++i) {
            if (f.crumbs[i].id == *id) {
                f.crumbs.resize(i + 1);
                f.crumbs[i].name = name;
                return;
            }
        }
        f.crumbs.append({*id, name});
    });
}

void DesktopNotesPageState::openFolderFromTree(const std::optional<QString>& id, const QString& name)
{
    const std::optional<QString> folderId = folderIdOf(id);
    if (!folderId) {
        openFolder(id, name);
        return;
    }
    // If one pick takes ticket 5 and the next takes 6, the first answer finds 6 and is dropped, a
    // failure included.
    const quint64 ticket = ++m_openTicket;
    auto fallBack = [self = QPointer(this), ticket, id = *folderId, name] {
        if (self && self->m_openTicket == ticket)
            self->openFolder(id, name);
    };
    m_pathSource = m_scope.readShared(folderListProvider(std::nullopt));
    m_pathSource->resolveBreadcrumbPath(
        *folderId,
        [self = QPointer(this), ticket, id = *folderId, name, fallBack](QList<BreadcrumbEntry> path) {
            if (!self || self->m_openTicket != ticket)
                return;
            if (path.isEmpty() || path.back().id != id) {
                fallBack(); // the folder is not stored (any more)
                return;
            }
            // The name the tree passed replaces the stored one. The stored path holds no top
            // entry, so that is put in front.
            path.back().name = name;
            self->update([&](NotesPageFields& f) { f.crumbs = QList<BreadcrumbEntry>{rootCrumb()} + path; });
        },
        [fallBack](const AppException&) { fallBack(); });
}

void DesktopNotesPageState::openNote(const QString& id)
{
    update([&](NotesPageFields& f) {
        f.editorFolderId = shownFolderId();
        f.editingNoteId = id;
        f.newNoteType.reset();
    });
    setEditing(true);
}

void DesktopNotesPageState::createNote()
{
    // m_choosingType stays set until the dialog answers, so a second request meanwhile opens no
    // second dialog.
    if (isEditing() || m_choosingType || !m_ui.chooseNoteType)
        return;
    m_choosingType = true;
    m_ui.chooseNoteType([self = QPointer(this)](std::optional<NoteType> type) {
        if (!self)
            return;
        self->m_choosingType = false;
        // A note may have been opened while the dialog was up; it keeps the editor.
        if (!type || self->isEditing())
            return;
        self->update([&](NotesPageFields& f) {
            f.editorFolderId = self->shownFolderId();
            f.editingNoteId = QString();
            f.newNoteType = type;
        });
        self->setEditing(true);
    });
}

void DesktopNotesPageState::createNoteAt(const std::optional<QString>& folderId)
{
    // Tested before the jump, because the jump clears the editing fields and would close the open
    // editor.
    if (isEditing())
        return;
    jumpToSearchResult(folderId, [this] { createNote(); });
}

void DesktopNotesPageState::jumpToSearchResult(const std::optional<QString>& folderId, std::function<void()> done)
{
    ++m_openTicket;
    auto apply = [this, folderId, done = std::move(done)](const QList<BreadcrumbEntry>& path) {
        update([&](NotesPageFields& f) {
            f.crumbs = QList<BreadcrumbEntry>{rootCrumb()} + path;
            f.editorFolderId = folderIdOf(folderId);
            f.editingNoteId.reset();
            f.newNoteType.reset();
        });
        setEditing(false);
        if (done)
            done();
    };
    if (!folderIdOf(folderId)) {
        // The top needs no stored path, so here the path is set and done runs before this method
        // returns.
        apply({});
        return;
    }
    // Held here: the scope lets go of a list nobody watches, and the path
    // arrives through it.
    m_pathSource = m_scope.readShared(folderListProvider(std::nullopt));
    m_pathSource->resolveBreadcrumbPath(
        *folderId,
        [self = QPointer(this), apply](QList<BreadcrumbEntry> path) {
            if (self)
                apply(path);
        },
        [](const AppException&) {}); // the path and the mode stay as they were
}

void DesktopNotesPageState::closeEditor()
{
    update([](NotesPageFields& f) {
        f.editingNoteId.reset();
        f.newNoteType.reset();
    });
    setEditing(false);
}

void DesktopNotesPageState::openAiGenerate()
{
    if (!m_ui.openAiGenerate)
        return;
    const std::optional<QString> folderId = currentFolderId();
    if (!folderId) {
        m_ui.openAiGenerate(std::nullopt, 0);
        return;
    }
    // The work captures the repository, user and folder by value and touches nothing of this
    // object. If the read fails, the depth counts the entries without the top: top, A, B gives 3 -
    // 1 = 2.
    platform::runThen(
        this,
        [repository = m_scope.readShared(noteRepositoryProvider), userId = m_scope.read(currentUserProvider).userId(),
         id = *folderId] { return repository->folderById(userId, id); },
        [this, folderId](const std::optional<Folder>& folder) {
            if (folder) {
                m_ui.openAiGenerate(folderId, int(folder->level));
                return;
            }
            // The folder has gone meanwhile: generate at the top.
            openFolder(std::nullopt, rootName);
            m_ui.openAiGenerate(std::nullopt, 0);
        },
        [this, folderId, depth = int(m_fields.crumbs.size()) - 1](const AppException&) {
            // The stored level cannot be read: the path's depth is the best guess left.
            m_ui.openAiGenerate(folderId, depth);
        });
}

void DesktopNotesPageState::checkCrumbs()
{
    // Changes that come during a check are gathered into one more check after it, however many
    // there were.
    if (m_checking) {
        m_checkAgain = true;
        return;
    }
    QStringList ids;
    for (qsizetype i = 1; i < m_fields.crumbs.size(); ++i)
        ids << m_fields.crumbs[i].id;
    if (ids.isEmpty())
        return;
    m_checking = true;
    // The path as it was asked about: if the user has navigated by the time the answer comes, it
    // is not applied over the newer path.
    const QList<BreadcrumbEntry> asked = m_fields.crumbs;
    // The shown folder's stored path, or that of the nearest crumb before it
    // that is still stored: a move, rename or download shows where it is now.
    platform::runThen(
        this,
        [repository = m_scope.readShared(noteRepositoryProvider), userId = m_scope.read(currentUserProvider).userId(),
         ids] {
            // From the deepest folder up. With A, B, C on the path and B and C gone, A's path is
            // returned; with none left the result is empty and only the top is shown.
            for (qsizetype i = ids.size() - 1; i >= 0; --i) {
                QList<BreadcrumbEntry> path = storedBreadcrumb(*repository, userId, ids[i]);
                if (!path.isEmpty() && path.back().id == ids[i])
                    return path;
            }
            return QList<BreadcrumbEntry>();
        },
        [this, asked](const QList<BreadcrumbEntry>& path) {
            m_checking = false;
            if (m_fields.crumbs == asked)
                update([&](NotesPageFields& f) { f.crumbs = QList<BreadcrumbEntry>{rootCrumb()} + path; });
            if (std::exchange(m_checkAgain, false))
                checkCrumbs();
        },
        [this](const AppException&) {
            // A failed read leaves the path as it is, but a change noted meanwhile still gets its
            // check.
            m_checking = false;
            if (std::exchange(m_checkAgain, false))
                checkCrumbs();
        });
}

} // namespace bw
