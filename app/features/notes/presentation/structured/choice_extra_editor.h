#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "app/features/notes/presentation/structured/structured_editor_style.h"
#include "platform/json/json.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace bw {

class ChoiceChipRow;

// The options, the one correct option and the explanation of a single-choice
// card. Options are lettered by position (2 to 26 of them); the correct mark
// belongs to its option and follows it when an earlier one is removed.
class ChoiceExtraEditor final : public QWidget
{
    Q_OBJECT
public:
    ChoiceExtraEditor(const std::optional<platform::Json>& extra, std::function<void(const platform::Json&)> onChanged,
                      bool dark = false, QWidget* parent = nullptr);

    [[nodiscard]] int optionCount() const { return int(m_options.size()); }
    [[nodiscard]] QLineEdit* optionField(int index) const { return m_options.at(size_t(index)).field; }
    [[nodiscard]] QPushButton* removeButton(int index) const { return m_options.at(size_t(index)).remove; }
    [[nodiscard]] QPushButton* chip(int index) const;
    [[nodiscard]] QPushButton* addOptionButton() const { return m_add; }
    [[nodiscard]] QPlainTextEdit* analysisField() const { return m_analysis; }
    [[nodiscard]] std::optional<int> chosenIndex() const { return m_chosen; }

    // The object the editor writes from its fields.
    [[nodiscard]] platform::Json value() const;

private:
    void appendOption(const QString& text);
    void removeOption(QWidget* row);
    void toggleChoice(int index);
    void relabel();
    void report();

    StructuredEditorStyle m_style;
    std::function<void(const platform::Json&)> m_onChanged;
    std::vector<EditableLine> m_options;
    std::optional<int> m_chosen;
    QVBoxLayout* m_optionList = nullptr;
    QPushButton* m_add = nullptr;
    ChoiceChipRow* m_chips = nullptr;
    QPlainTextEdit* m_analysis = nullptr;
};

} // namespace bw
