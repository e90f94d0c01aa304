/*
 * Turns the stored JSON of a fill-in-the-blank card into one text field per blank and writes it
 * back on each change. m_blanks keeps the widgets of a row together with the answers and hint that
 * have no field, so value() can join them to the edited text. Adding or removing a row calls
 * relabel() to renumber the rows and then report() to pass on the result; the constructor relabels
 * without reporting.
 */
#include "app/features/notes/presentation/structured/fill_blank_extra_editor.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shared/card_extra/card_extra.h"

using namespace Qt::StringLiterals;

namespace bw {

FillBlankExtraEditor::FillBlankExtraEditor(const std::optional<platform::Json>& extra,
                                           std::function<void(const platform::Json&)> onChanged, bool dark,
                                           QWidget* parent)
    : QWidget(parent)
    , m_style(dark)
    , m_onChanged(std::move(onChanged))
{
    setObjectName(u"fillBlankExtraEditor"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const LineSection blanks = m_style.lineSection(column, u"空格答案"_s, u"添加空格"_s, this);
    m_blankList = blanks.list;
    m_add = blanks.add;
    m_add->setObjectName(u"fillBlankAdd"_s);
    connect(m_add, &QPushButton::clicked, this, [this] {
        appendBlank(QString(), {}, QString());
        relabel();
        report();
    });

    for (const FillBlank& blank : readFillBlankExtra(extra).blanks) {
        // The first answer goes into the field and mid(1) carries the rest: "a", "b", "c" give a
        // field with "a" and the further answers "b", "c". A blank without answers gives an empty
        // field and an empty rest.
        const QString first = blank.answers.isEmpty() ? QString() : blank.answers.first();
        appendBlank(first, blank.answers.mid(1), blank.hint);
    }
    if (m_blanks.empty())
        appendBlank(QString(), {}, QString());
    relabel();
}

void FillBlankExtraEditor::appendBlank(const QString& answer, QStringList furtherAnswers, QString hint)
{
    Blank blank{m_style.appendLine(m_blankList, answer, u"该空答案"_s, 48, this), std::move(furtherAnswers),
                std::move(hint)};
    blank.line.field->setObjectName(u"fillBlankAnswer"_s);
    blank.line.remove->setObjectName(u"fillBlankRemove"_s);
    QWidget* row = blank.line.row;
    connect(blank.line.field, &QLineEdit::textEdited, this, [this] { report(); });
    // The row widget identifies the blank, as its index shifts when an earlier one is removed.
    connect(blank.line.remove, &QPushButton::clicked, this, [this, row] { removeBlank(row); });
    m_blanks.push_back(std::move(blank));
}

void FillBlankExtraEditor::removeBlank(QWidget* row)
{
    const auto it = std::find_if(m_blanks.begin(), m_blanks.end(), [row](const Blank& b) { return b.line.row == row; });
    // Keeps at least one blank, whatever the state of the remove button.
    if (it == m_blanks.end() || blankCount() < 2)
        return;
    m_blanks.erase(it);
    StructuredEditorStyle::dropLine(m_blankList, row);
    relabel();
    report();
}

void FillBlankExtraEditor::relabel()
{
    for (int i = 0; i < blankCount(); ++i) {
        const Blank& blank = m_blanks[size_t(i)];
        blank.line.label->setText(u"第 %1 空"_s.arg(i + 1));
        // Set on every row, not just the new one: adding a second blank also makes the first
        // removable, and going back to one locks it again.
        blank.line.remove->setEnabled(blankCount() >= 2);
    }
}

platform::Json FillBlankExtraEditor::value() const
{
    FillBlankExtra out;
    for (const Blank& blank : m_blanks)
        out.blanks.push_back(FillBlank{QStringList{blank.line.field->text()} + blank.furtherAnswers, blank.hint});
    return writeFillBlankExtra(out);
}

void FillBlankExtraEditor::report()
{
    if (m_onChanged)
        m_onChanged(value());
}

} // namespace bw
