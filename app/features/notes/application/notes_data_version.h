#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

// The change counter of the notes data: 0 at start, only ever raised by one.
// Every live folder list reloads when it moves.
using NotesDataVersion = platform::StateHolder<int>;
extern const platform::StateProvider<int> notesDataVersionProvider;

void bumpNotesDataVersion(NotesDataVersion& version);

// The folders and notes a synchronisation's download wrote (their rows or
// their cards), published once per cycle that wrote any, so that a screen
// holding one of them open follows it.
struct DownloadedNotes
{
    quint64 serial = 0; // a second download of the same notes is news too
    QSet<QString> ids;

    bool operator==(const DownloadedNotes&) const = default;
};
using DownloadedNotesHolder = platform::StateHolder<DownloadedNotes>;
extern const platform::StateProvider<DownloadedNotes> downloadedNotesProvider;

void publishDownloadedNotes(DownloadedNotesHolder& holder, QSet<QString> ids);

} // namespace bw
