#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QString>

#include "app/features/notes/application/notes_callbacks.h"
#include "app/features/notes/application/notes_data_version.h"
#include "app/features/notes/domain/folder.h"
#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

class NoteRepository;
class RecentThemeNotifier;

// The flat list of the user's folders, and the creation and update of single
// folders and notes. The list changes only through loadFolders.
class FolderNotifier final : public platform::StateNotifier<QList<Folder>>
{
    Q_OBJECT
public:
    // The theme holder as it lives now, or null when nobody has built it.
    using CurrentTheme = std::function<RecentThemeNotifier*()>;

    FolderNotifier(std::shared_ptr<NoteRepository> repository, QString userId,
                   std::shared_ptr<NotesDataVersion> version, CurrentTheme currentTheme = {},
                   QObject* parent = nullptr);

    // Never fails: an error gives the empty list and an error record.
    void loadFolders(OnDone onDone = {});
    // Fills in the ancestors from the parent, stores the item, bumps the counter.
    void addFolder(const Folder& folder, OnDone onDone = {}, OnFailure onFailure = {});
    // Stores the item, refreshes the theme when it is the theme folder, bumps the counter.
    void updateFolder(const Folder& folder, OnDone onDone = {}, OnFailure onFailure = {});
    // What updateFolder does once an item is stored (by another write path).
    void folderStored(const QString& id, OnDone onDone = {}, OnFailure onFailure = {});

private:
    std::shared_ptr<NoteRepository> m_repository;
    QString m_userId;
    std::shared_ptr<NotesDataVersion> m_version;
    CurrentTheme m_currentTheme;
};

extern const platform::Provider<FolderNotifier> folderProvider;

} // namespace bw
