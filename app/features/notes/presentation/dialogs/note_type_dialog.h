#pragma once

#include <functional>
#include <optional>

#include "app/features/notes/domain/folder.h"
#include "app/components/review_glyphs.h"

class QWidget;

namespace bw {

// The glyph that stands for a kind of note, in the dialog and the editor.
[[nodiscard]] ReviewGlyph noteTypeGlyph(NoteTypeIcon icon);

// Asks which kind of note to create, over the whole window. done gets the
// chosen kind, or nothing when the dialog is closed without a choice.
class NoteTypeDialog
{
public:
    NoteTypeDialog() = delete;

    static void show(QWidget* anchor, std::function<void(std::optional<NoteType>)> done);
};

} // namespace bw
