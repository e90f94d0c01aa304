/*
 * Generates the benchmark card texts from a shape index, so no sample files are needed. A shape
 * repeats a small markdown unit up to a byte budget, with a table head put in front where the rows
 * need one. The index passed to the generator is also the position of the shape's label in the
 * name table, so the two must change together.
 */
#pragma once

// The card texts of about 1 MB, one per shape, that the card-text benchmarks
// read (see bench_card_markdown.cpp for what each shape is).
#include <algorithm>

#include <QString>

#include "platform/markdown/markdown.h"

namespace bw::bench {

using namespace Qt::StringLiterals;

inline constexpr qsizetype megabyte = 1000 * 1000;

// Whole copies only, rounded down but at least one, so the text stays within the budget unless a
// single unit exceeds it. The unit must not be empty, since its size is the divisor.
inline QString repeatedTo(const QString& unit, qsizetype bytes = megabyte)
{
    // Measured in UTF-8, because a Chinese character is one QString unit but three bytes.
    const qsizetype unitBytes = unit.toUtf8().size();
    return unit.repeated(std::max<qsizetype>(1, bytes / unitBytes));
}

// A row of 100 numbered cells, or the delimiter row under it.
inline QString wideRow(bool delimiter)
{
    QString row = u"|"_s;
    for (int c = 0; c < 100; ++c)
        row += delimiter ? u"-|"_s : u"c"_s + QString::number(c) + u'|';
    return row + u'\n';
}

inline QString card(int shape)
{
    switch (shape) {
    case 0:
        return repeatedTo(u"细胞是生物体**结构和功能**的基本单位，由*细胞膜*、<u>细胞核</u>组成；"
                          u"公式 $E=mc^2$、`code` 与 [链接](https://example.com/a) 也会出现。\n\n"_s);
    case 1:
        return repeatedTo(u"* 细胞膜：控制物质进出\n\t* 磷脂双分子层\n\t\t1. 第一步 **重点**\n"
                          u"- [x] 已复习\n- [ ] 待复习\n\n"_s);
    case 2: {
        const QString head = u"|结构|功能|备注|\n|-|-|-|\n"_s;
        return head + repeatedTo(u"|线粒体|供能 **ATP**|双层膜|\n"_s, megabyte - head.toUtf8().size());
    }
    case 3: {
        // The row is ASCII, so size() equals its bytes: 392, which gives 2,549 repeated rows.
        const QString row = wideRow(false);
        return row + wideRow(true) + repeatedTo(row, megabyte - 2 * row.size());
    }
    case 4: {
        QString unit;
        for (int depth = 0; depth < 30; ++depth)
            unit += QString(depth, u'\t') + u"* 第 "_s + QString::number(depth) + u" 层\n"_s;
        // The blank line ends the nest before the next copy starts again at depth 0.
        return repeatedTo(unit + u'\n');
    }
    case 5:
        // With no newline in the unit, the card is one line, and each copy's final backslash lands
        // before the next copy's asterisk.
        return repeatedTo(u"*a _b $c [d <u>e `f ~~g ![h &i \\"_s);
    case 6:
        return u"|a|b|c|\n|-|-|-|\n"_s + repeatedTo(u"|a|b|c|\n"_s);
    case 7:
        return wideRow(false) + wideRow(true) + repeatedTo(u"a\n"_s);
    case 8:
        return repeatedTo(u"user\\@example.com\n"_s);
    case 9:
        return repeatedTo(u"[a\n"_s);
    case 11: {
        // One paragraph: a run of each mark, a quarter of the card each, stored escaped.
        QString text;
        for (const QString& mark : {u"\\*"_s, u"\\_"_s, u"\\$"_s, u"\\~"_s})
            text += repeatedTo(mark, megabyte / 4) + u" alpha "_s;
        return text;
    }
    // Index 10 lands here. The header takes three cells too, hence the minus one: a cap of 3,000
    // would give 999 rows plus the header.
    default: {
        const int rows = bw::platform::markdown::maxTableCells / 3 - 1;
        return u"|结构|功能|备注|\n|-|-|-|\n"_s + u"|线粒体|供能 **ATP**|双层膜|\n"_s.repeated(rows);
    }
    }
}

inline const char* const shapeNames[] = {"paragraphs", "lists",        "table",          "table100Columns",
                                         "deepLists",  "openMarkers",  "tinyCells",      "bareRows",
                                         "addresses",  "bracketLines", "tableAtCellCap", "markerRuns"};

inline constexpr int shapeCount = 12;

} // namespace bw::bench
