#pragma once

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace bw {

// The one-field naming dialog of the folder tree and the note list. done gets
// the field's text exactly as typed (callers trim it), or nothing when the
// dialog is cancelled or dismissed.
class RenameDialog
{
public:
    RenameDialog() = delete;

    static void show(QWidget* anchor, const QString& title, const QString& confirmLabel, const QString& initialText,
                     std::function<void(std::optional<QString>)> done);
};

} // namespace bw
