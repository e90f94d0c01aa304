#include "app/features/notes/presentation/editor/editor_download_follower.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QPointer>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/note_repository.h"
#include "app/features/notes/domain/note_elsewhere.h"
#include "app/features/notes/presentation/editor/editor_loader.h"
#include "app/features/notes/presentation/editor/editor_note_model.h"
#include "app/features/notes/presentation/editor/editor_save_controller.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"

namespace bw {

using namespace Qt::StringLiterals;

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

// The names on the way down to a note's folder, as the page's crumbs read.
QStringList pathNames(NoteRepository& repository, const QString& userId, const Folder& note)
{
    QStringList names{u"我的笔记"_s};
    if (note.parentId && !note.parentId->isEmpty())
        for (const BreadcrumbEntry& crumb : storedBreadcrumb(repository, userId, *note.parentId))
            names << crumb.name;
    return names;
}

} // namespace

EditorDownloadFollower::EditorDownloadFollower(platform::ProviderScope& scope, EditorNoteModel& model,
                                               EditorSaveController& save, std::function<bool()> isShown,
                                               QObject* parent)
    : QObject(parent)
    , m_scope(&scope)
    , m_model(model)
    , m_save(save)
    , m_isShown(std::move(isShown))
{
    scope.watch(downloadedNotesProvider, this, [this] { follow(); });
}

void EditorDownloadFollower::follow()
{
    const std::optional<QString> noteId = m_model.noteId();
    if (!noteId || !m_isShown() || !m_scope->read(downloadedNotesProvider).state().ids.contains(*noteId))
        return;
    const quint64 ticket = ++m_ticket; // a later download's read wins
    std::shared_ptr<NoteRepository> repository = m_scope->readShared(noteRepositoryProvider);
    const QString userId = m_scope->read(currentUserProvider).userId();
    platform::runThen(
        this,
        [read = readStoredNote(repository, userId, *noteId), repository, userId] {
            StoredNote loaded = read();
            return std::make_pair(loaded, loaded.row ? pathNames(*repository, userId, *loaded.row) : QStringList());
        },
        [this, ticket](const std::pair<StoredNote, QStringList>& loaded) {
            if (ticket != m_ticket)
                return;
            const std::optional<Folder>& base = m_model.baseRow();
            if (loaded.first.row && base && loaded.first.row->parentId != base->parentId)
                emit pathChanged(loaded.second);
            apply(loaded.first.row, loaded.first.cards);
        },
        [](const AppException& e) { AppLogger::e(u"桌面编辑器：读取同步后的笔记失败："_s + e.message()); });
}

void EditorDownloadFollower::readPath()
{
    const std::optional<Folder>& base = m_model.baseRow();
    if (!base)
        return;
    const quint64 ticket = m_ticket; // a download read since knows better
    platform::runThen(
        this,
        [repository = m_scope->readShared(noteRepositoryProvider), userId = m_scope->read(currentUserProvider).userId(),
         row = *base] { return pathNames(*repository, userId, row); },
        [this, ticket](const QStringList& names) {
            if (ticket == m_ticket)
                emit pathChanged(names);
        },
        [](const AppException& e) { AppLogger::e(u"桌面编辑器：读取笔记所在文件夹失败："_s + e.message()); });
}

void EditorDownloadFollower::apply(const std::optional<Folder>& row, const QList<NoteCard>& cards)
{
    if (!row) {
        // What is shown stays, so that nothing typed is lost; a save is refused.
        m_model.setDeletedElsewhere(true);
        m_model.setOtherVersion(std::nullopt);
        emit noticeChanged(noteDeletedElsewhere, false);
        return;
    }
    const std::optional<QString> shown = notice();
    m_model.setDeletedElsewhere(false);
    const std::optional<Folder>& base = m_model.baseRow();
    if (base && sameContent(*row, cards, *base, m_model.baseCards())) {
        // This device's own rows coming back: the stored state to keep, and
        // a replacement told before still stands.
        m_model.setBase(row, cards);
        if (notice() != shown)
            emit noticeChanged(notice(), m_model.otherVersion().has_value());
        return;
    }
    m_replacedElsewhere = false;
    const bool unsaved = m_save.isSaving() || m_save.holdsUnsavedEdits();
    if (!unsaved) {
        m_model.setOtherVersion(std::nullopt);
        m_model.showStored(row, cards);
        // What this editor saved is gone from the screen: the user is told,
        // not left to find the text swapped.
        m_replacedElsewhere = m_save.savedHere();
        emit noticeChanged(notice(), false);
        return;
    }
    // The base is what is stored, also while the edits are kept: the next
    // save goes onto it.
    m_model.mergeDownloaded(*row, cards);
    m_model.setOtherVersion(EditorNoteModel::OtherVersion{*row, cards});
    emit noticeChanged(noteChangedElsewhere, true);
}

void EditorDownloadFollower::takeOtherDevicesVersion()
{
    if (!m_model.otherVersion() || m_save.isSaving())
        return;
    const EditorNoteModel::OtherVersion other = *m_model.otherVersion();
    const std::optional<Folder>& base = m_model.baseRow();
    if (base && sameContent(other.row, other.cards, *base, m_model.baseCards())) {
        // Stored as it came: nothing to write.
        m_model.setOtherVersion(std::nullopt);
        m_model.showStored(other.row, other.cards);
        m_save.setStatus(EditorSaveStatus::saved);
        emit noticeChanged(std::nullopt, false);
        return;
    }
    // A save since it came stored the user's version: the other one is
    // written over it, and the bar stays until it is stored.
    m_model.showVersion(other.row, other.cards);
    m_save.setStatus(EditorSaveStatus::dirty);
    storeChoice();
}

void EditorDownloadFollower::keepOwnVersion()
{
    if (!m_model.otherVersion() || m_save.isSaving())
        return;
    if (!m_save.holdsUnsavedEdits()) {
        // Already stored by a save since it came.
        m_model.setOtherVersion(std::nullopt);
        emit noticeChanged(std::nullopt, false);
        return;
    }
    storeChoice();
}

void EditorDownloadFollower::storeChoice()
{
    QPointer<EditorDownloadFollower> self(this);
    m_save.saveNote([self] {
        if (!self || self->m_save.status() != EditorSaveStatus::saved)
            return;
        self->m_model.setOtherVersion(std::nullopt);
        emit self->noticeChanged(self->notice(), false);
    });
}

std::optional<QString> EditorDownloadFollower::notice() const
{
    if (m_model.deletedElsewhere())
        return noteDeletedElsewhere;
    if (m_model.otherVersion())
        return noteChangedElsewhere;
    if (m_replacedElsewhere)
        return noteReplacedElsewhere;
    return std::nullopt;
}

} // namespace bw
