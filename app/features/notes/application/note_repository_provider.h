#pragma once

#include "app/features/notes/domain/note_repository.h"
#include "platform/state/provider.h"

namespace bw {

// The notes data's one entry point: folder and card servers over their service
// calls, built once; direct service writes are tried when the sync check allows.
extern const platform::Provider<NoteRepository> noteRepositoryProvider;

} // namespace bw
