#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "app/features/notes/presentation/structured/structured_editor_style.h"
#include "platform/json/json.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

// The standard answers of the blanks of a fill-in-the-blank card, one field
// per blank (at least one). A blank's hint and its further accepted answers
// are kept as they were read; only the first answer is edited.
class FillBlankExtraEditor final : public QWidget
{
    Q_OBJECT
public:
    FillBlankExtraEditor(const std::optional<platform::Json>& extra,
                         std::function<void(const platform::Json&)> onChanged, bool dark = false,
                         QWidget* parent = nullptr);

    [[nodiscard]] int blankCount() const { return int(m_blanks.size()); }
    [[nodiscard]] QLineEdit* answerField(int index) const { return m_blanks.at(size_t(index)).line.field; }
    [[nodiscard]] QPushButton* removeButton(int index) const { return m_blanks.at(size_t(index)).line.remove; }
    [[nodiscard]] QPushButton* addBlankButton() const { return m_add; }

    [[nodiscard]] platform::Json value() const;

private:
    struct Blank
    {
        EditableLine line;
        QStringList furtherAnswers;
        QString hint;
    };

    void appendBlank(const QString& answer, QStringList furtherAnswers, QString hint);
    void removeBlank(QWidget* row);
    void relabel();
    void report();

    StructuredEditorStyle m_style;
    std::function<void(const platform::Json&)> m_onChanged;
    std::vector<Blank> m_blanks;
    QVBoxLayout* m_blankList = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace bw
