#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QWidget>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/domain/note_card.h"
#include "app/features/review_page/presentation/structured_answer_check.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace bw {

class HoverButton;

// Under the stem of a choice or fill-in note: the user picks an option or
// types the blanks, reveals, and after the reveal sees the verdict with a
// suggested grade that "应用" gives. Its selection and inputs live as long as
// the view, which the modal makes afresh for each task.
class StructuredAnswerView final : public QWidget
{
    Q_OBJECT
public:
    StructuredAnswerView(const NoteCard& card, NoteType noteType, bool revealed, std::function<void()> onReveal,
                         bool isFsrs7, bool canGrade, std::function<void(int)> onGrade, QWidget* parent = nullptr);

    void setState(bool revealed, bool isFsrs7, bool canGrade);

    [[nodiscard]] Verdict verdict() const;
    [[nodiscard]] const std::optional<QString>& selectedKey() const { return m_selectedKey; }
    [[nodiscard]] QList<QLineEdit*> inputs() const { return m_inputs; }
    void select(const QString& key);

private:
    void refresh();

    StructuredExtra m_extra;
    NoteType m_noteType;
    bool m_revealed;
    std::function<void()> m_onReveal;
    bool m_isFsrs7;
    bool m_canGrade;
    std::function<void(int)> m_onGrade;
    std::optional<QString> m_selectedKey;
    QList<QLineEdit*> m_inputs; // one per entry of "blanks"; the map entries' come first
    QList<QWidget*> m_tiles;
    HoverButton* m_revealButton = nullptr;
    QWidget* m_suggestion = nullptr;
    QLabel* m_suggestionText = nullptr;
    HoverButton* m_apply = nullptr;
};

// The covered answer of a choice or fill-in note: the options with the
// correct ones marked and the analysis, or each blank's standard answer.
[[nodiscard]] QWidget* buildStructuredAnswerReveal(const NoteCard& card, NoteType noteType, QWidget* parent = nullptr);

} // namespace bw
