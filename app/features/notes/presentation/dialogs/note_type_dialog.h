#pragma once

#include <functional>
#include <optional>

#include "app/features/notes/domain/folder.h"

class QWidget;

namespace bw {

// Asks which kind of note to create, over the whole window. done gets the
// chosen kind, or nothing when the dialog is closed without a choice.
class NoteTypeDialog
{
public:
    NoteTypeDialog() = delete;

    static void show(QWidget* anchor, std::function<void(std::optional<NoteType>)> done);
};

} // namespace bw
