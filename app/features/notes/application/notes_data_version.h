#pragma once

#include "platform/state/provider.h"
#include "platform/state/state_notifier.h"

namespace bw {

// The change counter of the notes data: 0 at start, only ever raised by one.
// Every live folder list reloads when it moves.
using NotesDataVersion = platform::StateHolder<int>;
extern const platform::StateProvider<int> notesDataVersionProvider;

void bumpNotesDataVersion(NotesDataVersion& version);

} // namespace bw
