#include "app/features/notes/application/notes_data_version.h"

namespace bw {

const platform::StateProvider<int> notesDataVersionProvider(platform::initialState(0),
                                                            QStringLiteral("notesDataVersionProvider"));

void bumpNotesDataVersion(NotesDataVersion& version)
{
    version.update([](int v) { return v + 1; });
}

} // namespace bw
