#pragma once

#include <QColor>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace bw {

// The colours of the structured editors: dark inside the note editor, light
// elsewhere.
struct StructuredEditorColors
{
    QColor text;
    QColor label;
    QColor placeholder;
    QColor fieldFill;
    QColor fieldBorder;
    QColor accent;
    QColor chipFill;
    QColor chipText;

    [[nodiscard]] static StructuredEditorColors of(bool dark);
};

// One removable line of a list: its label, a one-line field and a remove button.
struct EditableLine
{
    QWidget* row = nullptr;
    QLabel* label = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* remove = nullptr;
};

// A titled list of lines with its add button below it.
struct LineSection
{
    QVBoxLayout* list = nullptr;
    QPushButton* add = nullptr;
};

// The parts every structured editor is built from, in its colours.
class StructuredEditorStyle
{
public:
    explicit StructuredEditorStyle(bool dark);

    [[nodiscard]] const StructuredEditorColors& colors() const { return m_colors; }
    [[nodiscard]] QLabel* sectionLabel(const QString& text, QWidget* parent) const;
    [[nodiscard]] QLineEdit* lineField(const QString& text, const QString& hint, QWidget* parent) const;
    // A plain text field showing at most lines lines before it scrolls.
    [[nodiscard]] QPlainTextEdit* textField(const QString& text, const QString& hint, int lines, QWidget* parent) const;
    [[nodiscard]] QPushButton* addButton(const QString& text, QWidget* parent) const;
    [[nodiscard]] QPushButton* removeButton(QWidget* parent) const;
    // A chip with a letter; selected ones are filled with the accent.
    [[nodiscard]] QPushButton* chip(const QString& text, QWidget* parent) const;
    void setChipSelected(QPushButton* chip, bool selected) const;

    // Adds the section's title, list and add button to column.
    [[nodiscard]] LineSection lineSection(QVBoxLayout* column, const QString& title, const QString& addText,
                                          QWidget* parent) const;
    // A new line at the end of list.
    [[nodiscard]] EditableLine appendLine(QVBoxLayout* list, const QString& text, const QString& hint, int labelWidth,
                                          QWidget* parent) const;
    // Takes a line out of its list at once; it is deleted once its remove
    // button has finished the click that removed it.
    static void dropLine(QVBoxLayout* list, QWidget* row);

private:
    StructuredEditorColors m_colors;
};

} // namespace bw
