/*
 * Builds the scrolling column of card sections from the note model and keeps a map from card id to
 * section. A rebuild empties the column, then lays out the cards in model order, placing the
 * structured editor under the first card of the matching type. Edits don't touch the model here:
 * deletions and extra changes go out through the Actions callbacks, with the card's id. The map
 * holds guarded pointers, so a section destroyed elsewhere reads as null. Sections are built on
 * editing states taken from the model, so they must be cleared before those states go.
 */
#include "app/features/notes/presentation/editor/editor_card_column.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/features/notes/presentation/editor/editor_cards.h"
#include "app/features/notes/presentation/editor/editor_note_model.h"
#include "app/features/notes/presentation/structured/structured_extra_editor.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::Json;

namespace {

EditorCardColumn::StructuredEditorBuilder defaultStructuredBuilder()
{
    return [](const QString& cardType, const std::optional<Json>& extra, std::function<void(const Json&)> onChanged,
              bool dark, QWidget* parent) {
        return buildStructuredExtraEditor(cardType, extra, std::move(onChanged), dark, parent);
    };
}

// One builder is shared by all columns and created on first use. Handing out a reference lets the
// setter replace it in place.
EditorCardColumn::StructuredEditorBuilder& structuredBuilder()
{
    static EditorCardColumn::StructuredEditorBuilder builder = defaultStructuredBuilder();
    return builder;
}

} // namespace

void EditorCardColumn::setStructuredEditorBuilder(StructuredEditorBuilder builder)
{
    // Takes effect at the next rebuild; structured editors already on screen stay as they are.
    structuredBuilder() = builder ? std::move(builder) : defaultStructuredBuilder();
}

EditorCardColumn::EditorCardColumn(Actions actions, QWidget* parent)
    : QScrollArea(parent)
    , m_actions(std::move(actions))
{
    setObjectName(u"editorCards"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                  " QScrollBar:vertical { width: 6px; background: transparent; }"
                  " QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 3px; }"
                  " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    auto* content = new QWidget(this);
    m_margins = new QHBoxLayout(content);
    m_margins->setContentsMargins(40, 24, 40, 24);
    auto* column = new QWidget(content);
    column->setObjectName(u"editorCardColumn"_s);
    column->setMaximumWidth(880 + 12); // the sections draw their glow in a 6 px rim
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_margins->addStretch(0);
    m_margins->addWidget(column, 1);
    m_margins->addStretch(0);
    setWidget(content);
}

EditorCardColumn::~EditorCardColumn()
{
    // Done here because the base class would delete the child widgets only later, after the map is
    // gone.
    clear();
}

void EditorCardColumn::clear()
{
    for (auto& [id, section] : m_sections)
        delete section.data();
    m_sections.clear();
}

void EditorCardColumn::removeSection(const QString& cardId)
{
    if (auto section = m_sections.find(cardId); section != m_sections.end()) {
        delete section->second.data();
        m_sections.erase(section);
    }
}

void EditorCardColumn::renameSection(const QString& oldId, const QString& newId)
{
    if (auto section = m_sections.extract(oldId); !section.empty()) {
        // Changing the key of the extracted node keeps the same section widget, and so its cursor
        // and focus. newId must not be in the map yet, since insert would keep the entry already
        // there.
        section.key() = newId;
        if (section.mapped())
            section.mapped()->setCardId(newId);
        m_sections.insert(std::move(section));
    }
}

CardSection* EditorCardColumn::sectionOf(const QString& cardId) const
{
    const auto it = m_sections.find(cardId);
    return it == m_sections.end() ? nullptr : it->second.data();
}

void EditorCardColumn::rebuild(const EditorNoteModel& model, QObject* focusWatcher)
{
    clear();
    // clear() has removed the card sections; what remains are spacers, the stretch and the
    // structured box. A spacer's widget() is null, which delete accepts.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<QString> structuredType = structuredCardType(model.noteType());
    QWidget* column = m_column->parentWidget();
    bool structuredShown = false;
    // Card sections draw their glow in a 6 px rim; the structured box has none.
    int rimAbove = -1;
    for (const NoteCard& card : model.cards()) {
        const QString id = card.id.value_or(QString());
        EditorState* state = model.editorStateOf(id);
        // A card without an editing state gets no section, so sectionOf() returns null for it.
        if (!state)
            continue;
        QPointer<EditorCardColumn> self(this);
        auto* section = new CardSection(
            *state, id, card.cardType, card.title.value_or(QString()), card.isAiGenerated, !model.isProtectedCard(card),
            [self](const QString& cardId) {
                if (self && self->m_actions.deleteCard)
                    self->m_actions.deleteCard(cardId);
            },
            column); // in the window from the start: its images size by it
        RichTextEditor* editor = section->cardEditor()->editor();
        editor->setProperty("cardId", id);
        editor->installEventFilter(focusWatcher);
        // The editor grows instead of scrolling: the cards area follows the caret.
        connect(editor, &QTextEdit::cursorPositionChanged, this, [this, watched = QPointer<RichTextEditor>(editor)] {
            // Waits one turn of the event loop so that the layout can take in the editor's new
            // height before the caret is measured. The editor may be deleted meanwhile, hence the
            // guarded pointer. The focus check keeps cursor changes in other editors from
            // scrolling the column.
            QTimer::singleShot(0, this, [this, watched] {
                if (!watched || !watched->hasFocus() || !widget())
                    return;
                const QPoint caret = watched->viewport()->mapTo(widget(), watched->cursorRect().center());
                ensureVisible(caret.x(), caret.y(), 0, 48);
            });
        });
        // Keeps 20 px between visible edges: 8 px of spacing after a card (20 - 6 - 6), 14 px
        // after the structured box (20 - 0 - 6). The first card gets none.
        if (rimAbove >= 0)
            m_column->addSpacing(20 - rimAbove - 6);
        m_column->addWidget(section);
        rimAbove = 6;
        m_sections[id] = section;
        if (structuredType && card.cardType == *structuredType && !structuredShown) {
            structuredShown = true;
            QWidget* extraEditor = nullptr;
            if (const auto& builder = structuredBuilder()) {
                extraEditor = builder(
                    card.cardType, model.cardExtra(id),
                    [self, owner = QPointer<CardSection>(section)](const Json& extra) {
                        // The id is read from the section when the change arrives, so a card
                        // renamed since the rebuild reports its new id.
                        if (self && owner && self->m_actions.changeExtra)
                            self->m_actions.changeExtra(owner->cardId(), extra);
                    },
                    true, nullptr);
            }
            m_column->addSpacing(8 - 6);
            m_column->addWidget(new StructuredSection(model.noteType(), extraEditor, column));
            rimAbove = 0;
        }
    }
    m_column->addStretch(1);
}

void EditorCardColumn::refreshActive(const std::optional<QString>& activeCardId)
{
    for (auto& [id, section] : m_sections) {
        // With no active card the comparison is false for each id, so every section turns
        // inactive.
        if (section)
            section->setActive(activeCardId == id);
    }
}

void EditorCardColumn::applyWidth(int windowWidth)
{
    const int margin = windowWidth >= 1280 ? 40 : windowWidth >= 1024 ? 32 : 16;
    // The rim is taken off the margins so that the cards' visible edges sit at the chosen
    // distance: a 1100 px window picks 32 and sets 26 at the sides.
    m_margins->setContentsMargins(margin - 6, 24 - 6, margin - 6, 24 - 6);
}

} // namespace bw
