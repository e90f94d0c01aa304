#include "app/features/notes/presentation/editor/editor_card_kinds.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringTokenizer>

#include "app/shared/card_markdown/card_markdown.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression& whitespace()
{
    static const QRegularExpression space(u"\\s"_s, QRegularExpression::UseUnicodePropertiesOption);
    return space;
}

int countBlockCharacters(const std::vector<Block>& blocks)
{
    int count = 0;
    for (const Block& block : blocks)
        // U+2800 stands for an empty paragraph and shows nothing.
        count += int(block.plainText().remove(whitespace()).remove(QChar(0x2800)).size())
            + countBlockCharacters(block.children);
    return count;
}

// What the editor shows of a line, read as the editor reads it: markup,
// images and dividers are no characters. A line the reader refuses is
// counted by its own characters.
int countLineCharacters(const QString& line)
{
    try {
        return countBlockCharacters(markdownToCompatibleDocument(line).blocks);
    } catch (const CardMarkdownError&) {
        return int(QString(line).remove(whitespace()).size());
    }
}

// The sum over the lines of `text`, split at each line feed.
int countLines(QStringView text)
{
    int count = 0;
    for (const QStringView line : QStringTokenizer(text, u'\n'))
        count += countLineCharacters(line.toString());
    return count;
}

} // namespace

QString CardVisualStyle::labelOf(const QString& cardType, const QString& title)
{
    static const QStringList named = {u"question"_s, u"answer"_s, u"choice"_s, u"fill_blank"_s, u"item"_s};
    const bool supplement = !named.contains(cardType);
    return supplement && !title.isEmpty() ? title : of(cardType).label;
}

CardVisualStyle CardVisualStyle::of(const QString& cardType)
{
    if (cardType == u"question")
        return {u"问题"_s, Icon::help, QColor(0xFF7DD3FC), u"写下你想记住的问题…"_s, 110};
    if (cardType == u"answer")
        return {u"答案"_s, Icon::lightBulb, QColor(0xFF22D3EE), u"写下答案或要点…"_s, 190};
    if (cardType == u"choice")
        return {u"题目"_s, Icon::checklist, QColor(0xFF34D399), u"写下选择题题干…"_s, 120};
    if (cardType == u"fill_blank")
        return {u"题目"_s, Icon::editNote, QColor(0xFFFBBF24), u"写下填空题干，可用 ___ 表示空格…"_s, 120};
    if (cardType == u"item")
        return {u"背诵内容"_s, Icon::book, QColor(0xFFA78BFA), u"写下需要整段背诵的内容…"_s, 190};
    return {u"补充"_s, Icon::noteAdd, QColor(0xFFC4B5FD), u"写下补充内容…"_s, 90};
}

QStringList mainCardTypes(NoteType type)
{
    switch (type) {
    case NoteType::qa:
        return {u"question"_s, u"answer"_s};
    case NoteType::choice:
        return {u"choice"_s};
    case NoteType::fillBlank:
        return {u"fill_blank"_s};
    case NoteType::item:
        break;
    }
    return {u"item"_s};
}

std::optional<QString> structuredCardType(NoteType type)
{
    if (type == NoteType::qa)
        return std::nullopt;
    return mainCardTypes(type).front();
}

int countCardCharacters(const QString& markdown)
{
    return countLines(markdown);
}

int CardCharacterCounter::count(const QString& markdown)
{
    if (m_text.isNull() || markdown.isNull()) {
        m_count = countLines(markdown);
        m_text = markdown;
        return m_count;
    }
    // A keystroke changes a line or two of a text that may have thousands: only
    // the lines between the two texts' common start and common end are counted.
    const QStringView before(m_text);
    const QStringView after(markdown);
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    if (head == before.size() && head == after.size())
        return m_count;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    // Whole lines: from the start of the first line that differs to the end
    // of the last; the lines around them are the same in both texts.
    const qsizetype from = before.first(head).lastIndexOf(u'\n') + 1;
    qsizetype beforeEnd = before.indexOf(u'\n', before.size() - tail);
    if (beforeEnd < 0)
        beforeEnd = before.size();
    const qsizetype afterEnd = beforeEnd + (after.size() - before.size());
    m_count += countLines(after.sliced(from, afterEnd - from)) - countLines(before.sliced(from, beforeEnd - from));
    m_text = markdown;
    return m_count;
}

} // namespace bw
