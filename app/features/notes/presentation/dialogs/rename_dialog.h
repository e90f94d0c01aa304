#pragma once

#include <functional>
#include <optional>

#include <QString>

class QWidget;

namespace bw {

// How the caller of a confirmed name ends the dialog: closed once its write is
// done, or kept open with the name as typed when the write failed, so that
// nothing typed is lost.
enum class NameOutcome { close, keepOpen };
using NameReply = std::function<void(NameOutcome)>;
// The field's text exactly as typed (callers trim it), with the reply that
// ends the dialog; or nothing, and a reply that does nothing, when the dialog
// is cancelled or dismissed.
using NameAnswer = std::function<void(std::optional<QString> text, NameReply reply)>;

// The one-field naming dialog of the folder tree and the note list. A
// dialog a way out closes unanswered (the window or the session going) keeps
// the name as typed for the next dialog of the same title and first text in
// this run; cancelling or dismissing it keeps nothing.
class RenameDialog
{
public:
    RenameDialog() = delete;

    // Closes on the confirm at once; done gets the text or nothing.
    static void show(QWidget* anchor, const QString& title, const QString& confirmLabel, const QString& initialText,
                     std::function<void(std::optional<QString>)> done);
    // Stays open on the confirm, its buttons idle, until the reply.
    static void ask(QWidget* anchor, const QString& title, const QString& confirmLabel, const QString& initialText,
                    NameAnswer answer);
};

} // namespace bw
