/*
 * Holds two pieces of shared state through which screens learn of changed notes data, each new
 * value being derived from the last.
 */
#include "app/features/notes/application/notes_data_version.h"

namespace bw {

const platform::StateProvider<int> notesDataVersionProvider(platform::initialState(0),
                                                            QStringLiteral("notesDataVersionProvider"));

void bumpNotesDataVersion(NotesDataVersion& version)
{
    version.update([](int v) { return v + 1; });
}

const platform::StateProvider<DownloadedNotes> downloadedNotesProvider(platform::initialState(DownloadedNotes{}),
                                                                       QStringLiteral("downloadedNotesProvider"));

void publishDownloadedNotes(DownloadedNotesHolder& holder, QSet<QString> ids)
{
    // Publishing the same ids after serial 4 gives serial 5, so the two values compare unequal.
    holder.update([&ids](const DownloadedNotes& last) { return DownloadedNotes{last.serial + 1, std::move(ids)}; });
}

} // namespace bw
