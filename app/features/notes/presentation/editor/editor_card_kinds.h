#pragma once

// What the editor knows of card kinds without drawing them: their look and
// labels, the main cards of a note type, the save status and the count.

#include <optional>

#include <QColor>
#include <QString>
#include <QStringList>

#include "app/features/notes/domain/folder.h"

namespace bw {

// notStored: a new note of which nothing is stored yet, and nothing typed.
enum class EditorSaveStatus { saved, dirty, saving, failed, notStored };

// What a card of one type looks like and invites.
struct CardVisualStyle
{
    enum class Icon { help, lightBulb, checklist, editNote, book, noteAdd };

    QString label;
    Icon icon;
    QColor colour;
    QString placeholder;
    int minHeight;

    // Unknown types are supplements.
    [[nodiscard]] static CardVisualStyle of(const QString& cardType);
    // The name a card's section shows: a supplement's own title, else its type's label.
    [[nodiscard]] static QString labelOf(const QString& cardType, const QString& title);
};

// The card types that make up a note of this type, first the main one.
[[nodiscard]] QStringList mainCardTypes(NoteType type);
// The type of the card whose structured part is edited under it; none for qa.
[[nodiscard]] std::optional<QString> structuredCardType(NoteType type);

// The length of card Markdown as the footer counts it, one rule for every
// card: the characters the editor shows, each line read as the editor reads
// it (markup, images and dividers are none), white space dropped, UTF-16
// units counted.
[[nodiscard]] int countCardCharacters(const QString& markdown);

// countCardCharacters for a text counted again after each keystroke: it
// keeps the text it last counted and counts again only the lines that differ.
class CardCharacterCounter
{
public:
    [[nodiscard]] int count(const QString& markdown);

private:
    QString m_text;
    int m_count = 0;
};

} // namespace bw
