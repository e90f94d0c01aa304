/*
 * Edits the JSON of a single-choice card: the constructor reads it into option rows, letter chips
 * and an analysis field, and value() builds the JSON again from those widgets. The rows in
 * m_options and the index m_chosen are the state; letters are worked out from position and not
 * kept. After a row is added or removed, relabel() must run before report(), so that letters,
 * chips and handlers match the rows when the callback gets the new value.
 */
#include "app/features/notes/presentation/structured/choice_extra_editor.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shared/card_extra/card_extra.h"
#include "platform/ui/retire_widget.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int defaultOptions = 4;
constexpr int chipGap = 8;

// The option of ChoiceExtra's options that the stored correct key names: the
// one stored under that key, else the one at that letter's position; case
// does not matter in either (a model may answer "a").
std::optional<int> chosenOf(const std::vector<ChoiceOption>& options, const QStringList& correct)
{
    if (correct.isEmpty())
        return std::nullopt;
    const QString key = correct.first().trimmed();
    if (key.isEmpty())
        return std::nullopt;
    // Stored keys get a full pass of their own, so an explicit key beats a position. With options
    // keyed "B" and "A" and the answer "a", the result is index 1, not the first option.
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].key.trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    for (size_t i = 0; i < options.size(); ++i) {
        // Only an option without a key may match by position. One whose own key failed above is
        // not taken for its place in the list.
        if (options[i].key.trimmed().isEmpty() && choiceOptionKey(int(i)).compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return std::nullopt;
}

} // namespace

// The letter chips, wrapped onto as many lines as the width needs.
class ChoiceChipRow final : public QWidget
{
public:
    explicit ChoiceChipRow(QWidget* parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setChips(std::vector<QPushButton*> chips)
    {
        for (QPushButton* chip : m_chips)
            platform::retireWidget(chip);
        m_chips = std::move(chips);
        for (QPushButton* chip : m_chips) {
            // The chips arrive without a parent. setParent() makes this row their owner, and a
            // child added to a visible widget stays hidden until show() is called.
            chip->setParent(this);
            chip->show();
        }
        // No QLayout manages the chips, so they are placed by hand. updateGeometry() then tells
        // the enclosing layout that the height may have changed with the number of lines.
        place();
        updateGeometry();
    }
    [[nodiscard]] const std::vector<QPushButton*>& chips() const { return m_chips; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return layoutHeight(width, false); }
    [[nodiscard]] QSize sizeHint() const override { return {320, heightForWidth(320)}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, heightForWidth(width() > 0 ? width() : 320)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() { layoutHeight(width(), true); }
    // One walk serves both measuring and moving, so the reported height and the real positions
    // cannot drift apart. For three chips of 40 by 32 in a width of 100, the first two sit at x 0
    // and 48; the third would end at 136, so it goes to x 0, y 40, and the height is 72.
    int layoutHeight(int width, bool move) const
    {
        int x = 0;
        int y = 0;
        int lineHeight = 0;
        for (QPushButton* chip : m_chips) {
            const QSize s = chip->size();
            // Without the x > 0 test, a first chip wider than the whole row would be pushed down
            // by a gap for nothing.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += lineHeight + chipGap;
                lineHeight = 0;
            }
            if (move)
                chip->move(x, y);
            x += s.width() + chipGap;
            lineHeight = std::max(lineHeight, s.height());
        }
        return y + lineHeight;
    }

    std::vector<QPushButton*> m_chips;
};

ChoiceExtraEditor::ChoiceExtraEditor(const std::optional<platform::Json>& extra,
                                     std::function<void(const platform::Json&)> onChanged, bool dark, QWidget* parent)
    : QWidget(parent)
    , m_style(dark)
    , m_onChanged(std::move(onChanged))
{
    setObjectName(u"choiceExtraEditor"_s);
    const ChoiceExtra stored = readChoiceExtra(extra);
    std::vector<ChoiceOption> shown;
    for (const ChoiceOption& option : stored.options) {
        // An option without text gets no row, nor does one past the maximum. The rows follow
        // shown, not stored.options, so m_chosen has to be an index into shown.
        if (option.text && int(shown.size()) < maxChoiceOptions)
            shown.push_back(option);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const LineSection options = m_style.lineSection(column, u"选项"_s, u"添加选项"_s, this);
    m_optionList = options.list;
    m_add = options.add;
    m_add->setObjectName(u"choiceAddOption"_s);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // Nothing here disables the button at the maximum, so the limit is kept at the click,
        // which then neither changes nor reports anything.
        if (optionCount() >= maxChoiceOptions)
            return;
        appendOption(QString());
        relabel();
        report();
    });
    column->addSpacing(6);
    column->addWidget(m_style.sectionLabel(u"正确答案（单选）"_s, this));
    m_chips = new ChoiceChipRow(this);
    column->addWidget(m_chips);

    column->addSpacing(6);
    column->addWidget(m_style.sectionLabel(u"解析（可选）"_s, this));
    m_analysis = m_style.textField(stored.analysis, u"补充答案解析"_s, 3, this);
    m_analysis->setObjectName(u"choiceAnalysis"_s);
    column->addWidget(m_analysis);

    // With no option to show, the editor opens with four empty rows and no choice. These rows
    // reach the callback only with the user's first change, as the constructor does not report.
    if (shown.empty()) {
        for (int i = 0; i < defaultOptions; ++i)
            appendOption(QString());
    } else {
        for (const ChoiceOption& option : shown)
            appendOption(*option.text);
        m_chosen = chosenOf(shown, stored.correct);
    }
    relabel();
    // Connected only now: filling the field above is no change of the user's.
    connect(m_analysis, &QPlainTextEdit::textChanged, this, [this] { report(); });
}

QPushButton* ChoiceExtraEditor::chip(int index) const
{
    return m_chips->chips().at(size_t(index));
}

void ChoiceExtraEditor::appendOption(const QString& text)
{
    const EditableLine option = m_style.appendLine(m_optionList, text, QString(), 18, this);
    option.label->setAlignment(Qt::AlignCenter);
    option.field->setObjectName(u"choiceOption"_s);
    option.remove->setObjectName(u"choiceRemoveOption"_s);
    QWidget* row = option.row;
    // textEdited fires for the user's typing but not for setText(), so filling a field from code
    // reports nothing.
    connect(option.field, &QLineEdit::textEdited, this, [this] { report(); });
    // The handler keeps the row widget and not its index, because removing an earlier option would
    // make a stored index point at the wrong row.
    connect(option.remove, &QPushButton::clicked, this, [this, row] { removeOption(row); });
    m_options.push_back(option);
}

void ChoiceExtraEditor::removeOption(QWidget* row)
{
    const auto it = std::find_if(m_options.begin(), m_options.end(),
                                 [row](const EditableLine& o) { return o.row == row; });
    if (it == m_options.end() || optionCount() <= minChoiceOptions)
        return;
    const int index = int(it - m_options.begin());
    m_options.erase(it);
    StructuredEditorStyle::dropLine(m_optionList, row);
    // Keeps the mark on its option. With index 2 (C) chosen, removing A gives index 1, and the
    // same option is now lettered B. Removing the chosen option itself leaves no choice.
    if (m_chosen == index)
        m_chosen.reset();
    else if (m_chosen && *m_chosen > index)
        *m_chosen -= 1;
    relabel();
    report();
}

void ChoiceExtraEditor::toggleChoice(int index)
{
    // A second click on the chosen chip clears the choice, so the card can go without a correct
    // answer.
    m_chosen = m_chosen == index ? std::nullopt : std::optional<int>(index);
    // The chips are only restyled. Calling relabel() here would replace the very chip whose click
    // is being handled.
    for (int i = 0; i < int(m_chips->chips().size()); ++i)
        m_style.setChipSelected(chip(i), m_chosen == i);
    report();
}

void ChoiceExtraEditor::relabel()
{
    const bool removable = optionCount() > minChoiceOptions;
    std::vector<QPushButton*> chips;
    for (int i = 0; i < optionCount(); ++i) {
        const EditableLine& option = m_options[size_t(i)];
        const QString key = choiceOptionKey(i);
        option.label->setText(key);
        option.field->setPlaceholderText(u"选项 "_s + key + u" 内容"_s);
        option.remove->setEnabled(removable);
        // Chips are made anew on each call, since their number, letters and captured index i all
        // depend on the current rows. They have no parent until setChips() takes them over.
        QPushButton* letterChip = m_style.chip(key, nullptr);
        letterChip->setObjectName(u"choiceChip"_s);
        m_style.setChipSelected(letterChip, m_chosen == i);
        connect(letterChip, &QPushButton::clicked, this, [this, i] { toggleChoice(i); });
        chips.push_back(letterChip);
    }
    m_chips->setChips(std::move(chips));
}

platform::Json ChoiceExtraEditor::value() const
{
    ChoiceExtra out;
    // Keys are written by position, whatever was stored: options read with the keys "1" and "2"
    // come out lettered A and B, and the correct key below is taken from the same lettering.
    for (int i = 0; i < optionCount(); ++i)
        out.options.push_back(ChoiceOption{choiceOptionKey(i), m_options[size_t(i)].field->text()});
    if (m_chosen && *m_chosen < optionCount())
        out.correct = QStringList{choiceOptionKey(*m_chosen)};
    out.multiple = false;
    out.analysis = m_analysis->toPlainText();
    return writeChoiceExtra(out);
}

void ChoiceExtraEditor::report()
{
    if (m_onChanged)
        m_onChanged(value());
}

} // namespace bw
