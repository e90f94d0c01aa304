/*
 * Builds the labels, fields, buttons and chips of the structured editors in one set of colours,
 * picked by the dark flag at construction. The object holds nothing but those colours, and the
 * widgets belong to the parent the caller passes, so it need not outlive the building.
 * lineSection() gives a list and its add button, appendLine() puts rows into that list and
 * dropLine() takes them out; the editors keep the returned pointers and add label texts and
 * connections themselves.
 */
#include "app/features/notes/presentation/structured/structured_editor_style.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/app_icons.h"
#include "app/components/review_buttons.h"
#include "platform/ui/plain_label.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

// Writes a colour for a style sheet with its alpha as a fraction: QColor(255, 255, 255, 13)
// becomes rgba(255,255,255,0.051). Without the alpha the translucent dark fills would turn solid
// white.
QString css(const QColor& c)
{
    return u"rgba(%1,%2,%3,%4)"_s.arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

} // namespace

StructuredEditorColors StructuredEditorColors::of(bool dark)
{
    if (dark) {
        // Fills and borders are white at a low alpha, so the background shows through. They need
        // the four-argument form, because a QColor made from a single number ignores the alpha in
        // it and is opaque.
        return {.text = QColor(0xFFF1F5F9),
                .label = QColor(0xFF94A3B8),
                .placeholder = QColor(0xFF64748B),
                .fieldFill = QColor(255, 255, 255, 13),
                .fieldBorder = QColor(255, 255, 255, 36),
                .accent = QColor(0xFF3B82F6),
                .chipFill = QColor(255, 255, 255, 18),
                .chipText = QColor(0xFFCBD5E1)};
    }
    return {.text = QColor(0xFF1E293B),
            .label = QColor(0xFF64748B),
            .placeholder = QColor(0xFF94A3B8),
            .fieldFill = QColor(0xFFF8FAFC),
            .fieldBorder = QColor(0xFFE2E8F0),
            .accent = QColor(0xFF3B82F6),
            .chipFill = QColor(0xFFF1F5F9),
            .chipText = QColor(0xFF475569)};
}

StructuredEditorStyle::StructuredEditorStyle(bool dark)
    : m_colors(StructuredEditorColors::of(dark))
{
}

QLabel* StructuredEditorStyle::sectionLabel(const QString& text, QWidget* parent) const
{
    auto* label = new platform::PlainLabel(text, parent);
    label->setFont(appFont(13, 600));
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(css(m_colors.label)));
    return label;
}

QLineEdit* StructuredEditorStyle::lineField(const QString& text, const QString& hint, QWidget* parent) const
{
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(hint);
    field->setFont(appFont(14));
    field->setMinimumHeight(36);
    // The colours are passed in one arg() call, which replaces each %4, so the selection and the
    // focus border share the accent.
    field->setStyleSheet(u"QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                         " padding: 0 10px; selection-background-color: %4; }"
                         " QLineEdit:focus { border-color: %4; }"_s.arg(css(m_colors.text), css(m_colors.fieldFill),
                                                                        css(m_colors.fieldBorder),
                                                                        css(m_colors.accent)));
    // The rules above set no placeholder colour, so it goes through the palette, which has to be
    // copied, changed and set back.
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, m_colors.placeholder);
    field->setPalette(palette);
    return field;
}

QPlainTextEdit* StructuredEditorStyle::textField(const QString& text, const QString& hint, int lines,
                                                 QWidget* parent) const
{
    auto* field = new QPlainTextEdit(text, parent);
    field->setPlaceholderText(hint);
    field->setFont(appFont(14));
    // Tab moves on to the next widget instead of typing a tab character into the text.
    field->setTabChangesFocus(true);
    field->setStyleSheet(
        u"QPlainTextEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
        " padding: 4px 6px; selection-background-color: %4; }"
        " QPlainTextEdit:focus { border-color: %4; }"_s.arg(css(m_colors.text), css(m_colors.fieldFill),
                                                            css(m_colors.fieldBorder), css(m_colors.accent)));
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, m_colors.placeholder);
    field->setPalette(palette);
    // The height follows from the font, so the font must be set before this point. With a line
    // spacing of 20, three lines give 3 * 20 + 22 = 82 pixels; the height is fixed, and longer
    // text scrolls.
    const int lineHeight = QFontMetrics(field->font()).lineSpacing();
    field->setFixedHeight(lines * lineHeight + 22);
    return field;
}

QPushButton* StructuredEditorStyle::addButton(const QString& text, QWidget* parent) const
{
    auto* button = new QPushButton(text, parent);
    button->setIcon(AppIcons::icon(AppIcon::plus, m_colors.accent));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(u"QPushButton { color: %1; background: transparent; border: 1px dashed %2;"
                          " border-radius: 8px; padding: 6px 12px; font-size: 13px; }"
                          " QPushButton:hover { background: %3; }"_s.arg(
                              css(m_colors.accent), css(m_colors.fieldBorder), css(m_colors.fieldFill)));
    return button;
}

QPushButton* StructuredEditorStyle::removeButton(QWidget* parent) const
{
    auto* button = new QPushButton(parent);
    button->setIcon(AppIcons::icon(AppIcon::close, m_colors.label));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(32, 32);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(u"删除"_s);
    // Of rules with equal weight the last one wins, so the disabled rule must stay after the hover
    // rule to keep the hover fill off a button that cannot be used.
    button->setStyleSheet(u"QPushButton { background: transparent; border: none; border-radius: 8px; }"
                          " QPushButton:hover { background: %1; }"
                          " QPushButton:disabled { background: transparent; }"_s.arg(css(m_colors.fieldFill)));
    return button;
}

QPushButton* StructuredEditorStyle::chip(const QString& text, QWidget* parent) const
{
    auto* chip = new QPushButton(text, parent);
    // ChoiceChipRow places chips by their current size(), which for a widget not yet laid out is
    // right only because it is fixed here.
    chip->setFixedSize(40, 32);
    chip->setCursor(Qt::PointingHandCursor);
    setChipSelected(chip, false);
    return chip;
}

void StructuredEditorStyle::setChipSelected(QPushButton* chip, bool selected) const
{
    // The property only records the state on the widget. No rule selects on it, so the whole style
    // sheet is written again for each change.
    chip->setProperty("selected", selected);
    const QString fill = selected ? css(m_colors.accent) : css(m_colors.chipFill);
    const QString text = selected ? u"white"_s : css(m_colors.chipText);
    const QString border = selected ? css(m_colors.accent) : css(m_colors.fieldBorder);
    // The radius of 16px is half the chip's fixed height of 32, which gives it round ends.
    chip->setStyleSheet(u"QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 16px;"
                        " font-size: 14px; font-weight: 600; }"_s.arg(text, fill, border));
}

LineSection StructuredEditorStyle::lineSection(QVBoxLayout* column, const QString& title, const QString& addText,
                                               QWidget* parent) const
{
    LineSection section;
    column->addWidget(sectionLabel(title, parent));
    section.list = new QVBoxLayout;
    section.list->setSpacing(8);
    // The list is created without a parent, and addLayout() makes column its owner. Rows added
    // later therefore appear between the title and the add button.
    column->addLayout(section.list);
    section.add = addButton(addText, parent);
    column->addWidget(section.add, 0, Qt::AlignLeft);
    return section;
}

EditableLine StructuredEditorStyle::appendLine(QVBoxLayout* list, const QString& text, const QString& hint,
                                               int labelWidth, QWidget* parent) const
{
    EditableLine line;
    line.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(line.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The label starts empty because its text depends on the row's position; the editors fill it
    // in when they relabel.
    line.label = sectionLabel(QString(), line.row);
    // A minimum and not a fixed width: short labels leave the fields aligned, while a longer one
    // can still take the room it needs.
    line.label->setMinimumWidth(labelWidth);
    layout->addWidget(line.label);
    line.field = lineField(text, hint, line.row);
    // The stretch of 1 gives the spare width to the field, so the remove button stays at the right
    // edge.
    layout->addWidget(line.field, 1);
    line.remove = removeButton(line.row);
    layout->addWidget(line.remove);
    list->addWidget(line.row);
    return line;
}

// removeWidget() only detaches the row from the layout and leaves it a visible child at its old
// place, hence the hide(). The label, field and button are deleted with the row, so the caller
// must also drop its EditableLine for it.
void StructuredEditorStyle::dropLine(QVBoxLayout* list, QWidget* row)
{
    list->removeWidget(row);
    row->hide();
    row->deleteLater();
}

} // namespace bw
