#include "app/features/review_page/presentation/review_markdown_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>

#include "app/components/app_font.h"
#include "app/components/images/image_box.h"
#include "app/components/images/image_view.h"

#include "app/components/review_buttons.h"
#include "app/components/review_glyphs.h"
#include "app/shared/text/local_image_service.h"
#include "platform/markdown/markdown.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;
namespace md = platform::markdown;

namespace {

constexpr int quoteDepthProperty = QTextFormat::UserProperty + 2;

constexpr int quoteIndent = 14;
constexpr int listIndent = 22;
// Quote and list levels past this are drawn at its indent: a stored card may
// nest a hundred levels, which would push its text out of the column.
constexpr int maxIndentedLevels = 8;
constexpr int blockGap = 8;
const QColor bodyColour(0xFFF1F5F9);
const QColor quoteColour(0xFFCBD5E1);
const QColor codeColour(0xFFFBBF24);
const QColor linkColour(0xFF93C5FD);
const QColor quoteRuleColour = QColor::fromRgba(0x8060A5FA);
const QColor greyText(0xFF64748B);

// The place of an image that cannot be shown.
class ImageFailureBox final : public QWidget
{
public:
    explicit ImageFailureBox(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"imageFailureBox"_s);
        setFixedHeight(imageFailureHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), imageRadius, imageRadius);
        p.fillPath(box, QColor::fromRgba(0x0FFFFFFF));
        const QString text = u"图片无法加载"_s;
        const QFont font = appFont(12);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        const double x = width() / 2.0 - (16 + 6 + textWidth) / 2.0;
        paintReviewGlyph(p, ReviewGlyph::brokenImage, QRectF(x, height() / 2.0 - 8, 16, 16), greyText);
        p.setFont(font);
        p.setPen(greyText);
        p.drawText(QRectF(x + 22, 0, textWidth + 2, height()), Qt::AlignVCenter, text);
    }
};

// Sizes an image view and rounds its corners: at most its own size and the
// column's width, keeping its shape, once loaded; the column's width and
// the failure box's height when it failed; nothing while it loads.
class ImageShaper final : public QObject
{
public:
    ImageShaper(ImageBox* view, QBoxLayout* column, QWidget* owner)
        : QObject(view)
        , m_view(view)
        , m_column(column)
    {
        view->setFixedHeight(0);
        owner->installEventFilter(this);
        connect(view, &ImageBox::statusChanged, this, [this] { fit(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    void fit()
    {
        const int available = qMax(40, m_view->parentWidget()->width());
        switch (m_view->status()) {
        case ImageBox::Status::loading:
            return;
        case ImageBox::Status::failed:
            m_view->setMinimumWidth(0);
            m_view->setMaximumWidth(QWIDGETSIZE_MAX);
            m_view->setFixedHeight(imageFailureHeight);
            m_column->setAlignment(m_view, {});
            m_view->clearMask();
            return;
        case ImageBox::Status::loaded:
            break;
        }
        QSizeF size = m_view->sourceSize();
        if (size.width() > available)
            size.scale(available, size.height(), Qt::KeepAspectRatio);
        const QSize box = size.toSize().expandedTo({1, 1});
        m_view->setFixedSize(box);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box)), imageRadius, imageRadius);
        m_view->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

    ImageBox* m_view;
    QBoxLayout* m_column;
};

// The text of the nodes below `node` (or its own, for a leaf), in order. A
// loop with its own stack: it is what the walk falls back to where the tree
// is too deep to recurse into.
QString plainTextOf(const md::Node& node)
{
    if (node.firstChild().isNull())
        return node.literal();
    QString out;
    std::vector<md::Node> pending{node.firstChild()}; // at most one sibling per level
    while (!pending.empty()) {
        const md::Node n = pending.back();
        pending.pop_back();
        if (!n.next().isNull())
            pending.push_back(n.next());
        if (n.kind() == md::NodeKind::softBreak || n.kind() == md::NodeKind::lineBreak)
            out += u' ';
        else if (!n.firstChild().isNull())
            pending.push_back(n.firstChild());
        else
            out += n.literal();
    }
    return out;
}

// Lines as the parser counts them: a line ends at "\n", "\r" or "\r\n".
QStringList sourceLinesOf(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'\n' && text.at(i) != u'\r')
            continue;
        lines.append(text.mid(start, i - start));
        if (text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

// Character formats by key: the marks in force, as bits, and the heading
// level above them. A run keeps keys, not formats, and each piece makes the
// formats it uses.
enum CharBits : int {
    quoteBit = 1,
    boldBit = 2,
    italicBit = 4,
    strikeBit = 8,
    linkBit = 16,
    codeBit = 32, // inline code: its own face and colours, whatever is around it
    codeBlockBit = 64,
    headerCellBit = 128,
    headingShift = 8,
};

int headingOf(int key)
{
    return key >> headingShift;
}

int fontPixels(int key)
{
    if ((key & (codeBit | codeBlockBit)) != 0)
        return 14;
    const int heading = headingOf(key);
    if (heading > 0)
        return heading == 1 ? 22 : heading == 2 ? 19 : 17;
    return (key & quoteBit) != 0 ? 16 : 17;
}

QFont monoFont()
{
    QFont mono = appFont(14);
    mono.setFamilies({u"monospace"_s});
    mono.setStyleHint(QFont::Monospace);
    return mono;
}

QTextCharFormat charFormatFor(int key)
{
    QTextCharFormat f;
    if ((key & codeBit) != 0) {
        f.setFont(monoFont());
        f.setForeground(codeColour);
        f.setBackground(QColor(255, 255, 255, 0x1A));
        return f;
    }
    if (headingOf(key) > 0) {
        // Bold at every level: the bundled Chinese face has a regular cut
        // only and is drawn heavier only from bold up, so a semi-bold
        // level 3 would read as body text. The sizes keep the order.
        f.setFont(appFont(fontPixels(key), 700));
        f.setForeground(Qt::white);
    } else if ((key & codeBlockBit) != 0) {
        f.setFont(monoFont());
        f.setForeground(QColor(0xFFE2E8F0));
    } else {
        f.setFont(appFont(fontPixels(key)));
        f.setForeground((key & quoteBit) != 0 ? quoteColour : bodyColour);
    }
    if ((key & headerCellBit) != 0)
        f.setFontWeight(QFont::DemiBold);
    if ((key & boldBit) != 0)
        f.setFontWeight(QFont::Bold);
    if ((key & italicBit) != 0)
        f.setFontItalic(true);
    if ((key & strikeBit) != 0)
        f.setFontStrikeOut(true);
    if ((key & linkBit) != 0) {
        // Drawn as a link, but nothing follows it.
        f.setForeground(linkColour);
        f.setFontUnderline(true);
    }
    return f;
}

// The width of a text on one line, roughly: wide (CJK) characters an em,
// others a little over half. Only estimates use it.
float advanceOf(QStringView text, int pixels)
{
    float ems = 0;
    for (const QChar c : text)
        ems += c.unicode() >= 0x2E80 ? 1.0f : 0.56f;
    return ems * float(pixels);
}

float lineHeightOf(int pixels, int percent)
{
    static std::array<float, 32> heights{};
    float& h = heights[std::clamp(pixels, 0, 31)];
    if (h == 0)
        h = float(QFontMetricsF(appFont(pixels)).height());
    return h * float(percent) / 100.0f;
}

// Text past this many characters in one paragraph (or code block) goes on
// in another block, so that no block is too long to lay out by itself.
constexpr qsizetype maxBlockChars = 4000;
// About as much text as a piece holds: laying one out takes a few ms.
constexpr int pieceWeight = 3000;
// What a table cell weighs beyond its text: each is a block of its own.
constexpr int cellWeight = 40;

struct Span
{
    qsizetype start;
    qsizetype length;
    int key;
};

struct BlockData
{
    enum class Kind : std::uint8_t { paragraph, heading, code, rule, listItem, row };
    Kind kind = Kind::paragraph;
    bool continues = false; // the same paragraph goes on in the next block
    bool part = false;      // a later block of a paragraph cut in two
    bool ordered = false;
    bool disc = true;
    int quoteDepth = 0;
    int listDepth = 0; // a list item's level
    int list = -1;     // a list item's list, by number within the run
    int ordinal = 0;   // a list item's place in its list, from 1
    int table = -1;    // a row's table, by number within the run
    int columns = 0;
    int key = 0; // the block's own character format
    std::size_t firstSpan = 0;
    std::size_t endSpan = 0;
    std::uint32_t firstCell = 0; // a row: its cells in the run's `cellEnds`
    std::uint32_t endCell = 0;
    qsizetype chars = 0;
    float advance = 0; // the text on one line (a row: its widest cell)
    int breaks = 0;    // forced line breaks

    [[nodiscard]] int lineHeightPercent() const { return kind == Kind::heading ? 150 : kind == Kind::code ? 140 : 180; }
};

struct Piece
{
    std::size_t firstBlock = 0;
    std::size_t endBlock = 0;
    QTextDocument* document = nullptr; // built when first needed
};

struct TableData
{
    std::vector<float> columnAdvance; // each column's widest cell
    bool split = false;               // its rows lie in more than one piece
};

} // namespace

struct MarkdownRun
{
    QString text;
    std::vector<Span> spans;
    std::vector<BlockData> blocks;
    std::vector<std::size_t> cellEnds; // where each cell's spans end
    std::vector<TableData> tables;
    std::vector<Piece> pieces;
    QHash<int, QTextCharFormat> formats;
    // Each piece's height at `heightsWidth`: laid out, or estimated.
    std::vector<int> heights;
    std::vector<bool> measured;
    int heightsWidth = -1;
    int total = 0;

    const QTextCharFormat& format(int key)
    {
        auto it = formats.find(key);
        if (it == formats.end())
            it = formats.insert(key, charFormatFor(key));
        return *it;
    }

    // Cut the blocks into pieces of about `pieceWeight`.
    void cut()
    {
        pieces.clear();
        int weight = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (pieces.empty() || weight >= pieceWeight) {
                pieces.push_back({i, i, nullptr});
                weight = 0;
            }
            const BlockData& b = blocks[i];
            weight += int(b.chars) + 16 + int(b.endCell - b.firstCell) * cellWeight;
            pieces.back().endBlock = i + 1;
        }
        for (const Piece& p : pieces) {
            const BlockData& first = blocks[p.firstBlock];
            if (first.kind == BlockData::Kind::row && p.firstBlock > 0
                && blocks[p.firstBlock - 1].kind == BlockData::Kind::row
                && blocks[p.firstBlock - 1].table == first.table)
                tables[std::size_t(first.table)].split = true;
        }
    }

    [[nodiscard]] float estimate(const BlockData& b, int width) const
    {
        const int pixels = fontPixels(b.key);
        const int left = std::min(b.quoteDepth, maxIndentedLevels) * quoteIndent
            + (b.kind == BlockData::Kind::listItem ? (std::min(b.listDepth, maxIndentedLevels) - 1) * listIndent + 40
                                                   : 0);
        if (b.kind == BlockData::Kind::row) {
            const float cell = std::max(20.0f, float(width - left) / float(std::max(1, b.columns)) - 12);
            return std::max(1.0f, std::ceil(b.advance / cell)) * lineHeightOf(pixels, 100) + 13;
        }
        const float available = std::max(40.0f, float(width - left));
        const float lines = std::max(1.0f, std::ceil(b.advance / available)) + float(b.breaks);
        float margins = b.continues ? 0 : b.kind == BlockData::Kind::listItem ? 2 : blockGap;
        if (b.kind == BlockData::Kind::heading && !b.part)
            margins += blockGap;
        return lines * lineHeightOf(pixels, b.lineHeightPercent()) + margins;
    }

    [[nodiscard]] int estimate(const Piece& p, int width) const
    {
        float h = 0;
        for (std::size_t i = p.firstBlock; i < p.endBlock; ++i) {
            const BlockData& b = blocks[i];
            h += estimate(b, width);
            if (b.kind == BlockData::Kind::row
                && (i == p.firstBlock || blocks[i - 1].kind != BlockData::Kind::row || blocks[i - 1].table != b.table))
                h += 2 * lineHeightOf(fontPixels(b.key), 180) + blockGap; // the lines above and below a table
        }
        return int(std::ceil(h));
    }

    [[nodiscard]] QTextBlockFormat blockFormat(const BlockData& b) const
    {
        QTextBlockFormat f;
        f.setLineHeight(b.lineHeightPercent(), QTextBlockFormat::ProportionalHeight);
        f.setBottomMargin(b.continues ? 0 : blockGap);
        if (b.continues)
            f.setProperty(continuedBlockProperty, true);
        f.setLeftMargin(std::min(b.quoteDepth, maxIndentedLevels) * quoteIndent);
        if (b.quoteDepth > 0)
            f.setProperty(quoteDepthProperty, b.quoteDepth);
        switch (b.kind) {
        case BlockData::Kind::heading:
            f.setHeadingLevel(headingOf(b.key));
            if (!b.part)
                f.setTopMargin(blockGap);
            break;
        case BlockData::Kind::code:
            f.setBackground(QColor(255, 255, 255, 0x1A));
            break;
        case BlockData::Kind::rule:
            f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
            break;
        case BlockData::Kind::listItem:
            if (!b.continues)
                f.setBottomMargin(2);
            f.setLeftMargin(std::min(b.quoteDepth, maxIndentedLevels) * quoteIndent
                            + (std::min(b.listDepth, maxIndentedLevels) - 1) * listIndent);
            if (b.part)
                f.setIndent(1); // under the item's text, where the list puts it
            break;
        case BlockData::Kind::paragraph:
        case BlockData::Kind::row:
            break;
        }
        return f;
    }

    void insertSpans(QTextCursor& cursor, std::size_t first, std::size_t end)
    {
        for (std::size_t s = first; s < end; ++s)
            cursor.insertText(text.mid(spans[s].start, spans[s].length), format(spans[s].key));
    }

    // The rows [first, end) of one table, at the cursor.
    void insertTable(QTextCursor& cursor, std::size_t first, std::size_t end, int width)
    {
        const BlockData& head = blocks[first];
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(QColor(255, 255, 255, 0x33));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(6);
        format.setCellSpacing(0);
        const TableData& table = tables[std::size_t(head.table)];
        if (table.split) {
            // Each piece holds a table of its own: the columns must line up
            // from one to the next, so their widths come from all the rows,
            // as wide as their widest cell where the width allows it.
            std::vector<float> wanted;
            float sum = 0;
            for (const float a : table.columnAdvance) {
                wanted.push_back(std::max(24.0f, a * 1.08f + 14));
                sum += wanted.back();
            }
            const bool fits = sum <= float(width);
            QList<QTextLength> widths;
            for (const float w : wanted)
                widths.append(fits ? QTextLength(QTextLength::FixedLength, std::ceil(w))
                                   : QTextLength(QTextLength::PercentageLength, 100.0 * w / sum));
            format.setColumnWidthConstraints(widths);
        }
        QTextTable* textTable = cursor.insertTable(int(end - first), head.columns, format);
        for (std::size_t r = first; r < end; ++r) {
            const BlockData& row = blocks[r];
            std::size_t span = row.firstSpan;
            for (std::uint32_t c = 0; c < row.endCell - row.firstCell; ++c) {
                QTextCursor cell = textTable->cellAt(int(r - first), int(c)).firstCursorPosition();
                cell.setBlockCharFormat(this->format(row.key));
                insertSpans(cell, span, cellEnds[row.firstCell + c]);
                span = cellEnds[row.firstCell + c];
            }
        }
        cursor = textTable->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextBlock);
    }

    QTextDocument* build(Piece& p, int width, QObject* parent)
    {
        // No layout is asked for while it is written: it is made when the
        // piece is first measured, once.
        auto* document = new QTextDocument(parent);
        document->setDocumentMargin(0);
        document->setUndoRedoEnabled(false);
        document->setDefaultFont(appFont(17));
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        bool first = true;
        auto open = [&](const QTextBlockFormat& block, const QTextCharFormat& chars) {
            if (first) {
                cursor.setBlockFormat(block);
                cursor.setBlockCharFormat(chars);
                first = false;
            } else {
                cursor.insertBlock(block, chars);
            }
        };
        // The lists in this piece; none for one whose numbers are text.
        std::unordered_map<int, QTextList*> lists;
        for (std::size_t i = p.firstBlock; i < p.endBlock;) {
            const BlockData& b = blocks[i];
            if (b.kind == BlockData::Kind::row) {
                std::size_t end = i;
                while (end < p.endBlock && blocks[end].kind == BlockData::Kind::row && blocks[end].table == b.table)
                    ++end;
                BlockData line;
                line.quoteDepth = b.quoteDepth;
                open(blockFormat(line), format(b.key & quoteBit));
                insertTable(cursor, i, end, width);
                i = end;
                continue;
            }
            QTextBlockFormat block = blockFormat(b);
            if (b.kind == BlockData::Kind::listItem && !b.part) {
                auto [it, added] = lists.try_emplace(b.list, nullptr);
                if (added && !(b.ordered && b.ordinal > 1)) {
                    open(block, format(b.key));
                    QTextListFormat listFormat;
                    listFormat.setStyle(b.ordered ? QTextListFormat::ListDecimal
                                                  : (b.disc ? QTextListFormat::ListDisc : QTextListFormat::ListCircle));
                    listFormat.setIndent(1);
                    it->second = cursor.createList(listFormat);
                } else if (it->second) {
                    open(block, format(b.key));
                    it->second->add(cursor.block());
                } else {
                    // An ordered list that began in an earlier piece: a list
                    // here would count from one again, so the number is text.
                    const QString number = QString::number(b.ordinal) + u". "_s;
                    block.setIndent(1);
                    block.setTextIndent(-QFontMetricsF(format(b.key).font()).horizontalAdvance(number));
                    open(block, format(b.key));
                    cursor.insertText(number, format(b.key));
                }
                insertSpans(cursor, b.firstSpan, b.endSpan);
                ++i;
                continue;
            }
            open(block, format(b.key));
            insertSpans(cursor, b.firstSpan, b.endSpan);
            ++i;
        }
        cursor.endEditBlock();
        p.document = document;
        return document;
    }
};

namespace {

struct Builder
{
    Builder(QWidget* o, QBoxLayout* c, const QString& s)
        : owner(o)
        , column(c)
        , source(s)
    {
    }

    QWidget* owner;
    QBoxLayout* column;
    const QString& source;
    QStringList sourceLines;          // split when first needed
    std::unique_ptr<MarkdownRun> run; // the run being written, none after an image
    // A block is written only once it has content, so that a paragraph
    // holding just an image leaves no empty line behind.
    std::optional<BlockData> pendingBlock;
    bool reserved = false;
    BlockData lastBlock;
    int quoteDepth = 0;
    int listDepth = 0;
    int tableDepth = 0;
    int lists = 0;
    float cellAdvance = 0;
    int nesting = 0; // levels of the tree the walk is in, blocks and inlines alike

    // One level further down the tree, for as long as it lives.
    struct Nested
    {
        explicit Nested(int& level)
            : m_level(++level)
        {
        }
        ~Nested() { --m_level; }
        Nested(const Nested&) = delete;
        Nested& operator=(const Nested&) = delete;

    private:
        int& m_level;
    };

    int baseKey() const { return quoteDepth > 0 ? quoteBit : 0; }

    BlockData baseBlock(BlockData::Kind kind = BlockData::Kind::paragraph) const
    {
        BlockData b;
        b.kind = kind;
        b.quoteDepth = quoteDepth;
        b.key = baseKey();
        return b;
    }

    void startBlock(const BlockData& block)
    {
        pendingBlock = block;
        lastBlock = block;
    }

    void materialize()
    {
        if (!run) {
            run = std::make_unique<MarkdownRun>();
            if (!reserved) {
                // Room for a long card's text up front: growing by steps
                // copies it. Once: a run after an image may well be short.
                reserved = true;
                run->text.reserve(source.size());
                run->spans.reserve(std::size_t(source.size() / 16));
                run->blocks.reserve(std::size_t(source.size() / 32));
            }
            if (!pendingBlock)
                pendingBlock = lastBlock;
        }
        if (!pendingBlock)
            return;
        BlockData b = std::move(*pendingBlock);
        pendingBlock.reset();
        b.firstSpan = b.endSpan = run->spans.size();
        run->blocks.push_back(std::move(b));
    }

    void endRun()
    {
        if (!run)
            return;
        run->cut();
        column->addWidget(new MarkdownTextBlock(std::move(run), owner));
        run.reset();
    }

    void appendSpan(QStringView text, int key)
    {
        BlockData& b = run->blocks.back();
        if (!run->spans.empty() && b.endSpan > b.firstSpan && run->spans.back().key == key
            && (b.endCell == b.firstCell || run->cellEnds[b.endCell - 1] < b.endSpan)) {
            run->spans.back().length += text.size();
        } else {
            run->spans.push_back({run->text.size(), text.size(), key});
            b.endSpan = run->spans.size();
        }
        run->text += text;
        b.chars += text.size();
        const float advance = advanceOf(text, fontPixels(key));
        if (b.kind == BlockData::Kind::row) {
            cellAdvance += advance;
        } else {
            b.advance += advance;
            b.breaks += int(text.count(QChar::LineSeparator));
        }
    }

    void insertText(const QString& whole, int key)
    {
        materialize();
        QStringView text(whole);
        while (tableDepth == 0 && run->blocks.back().chars + text.size() > maxBlockChars) {
            // Go on in another block, after a space or a line break if
            // there is one near.
            const qsizetype room = std::max<qsizetype>(0, maxBlockChars - run->blocks.back().chars);
            qsizetype at = room;
            for (qsizetype i = room; i > std::max<qsizetype>(0, room - 200); --i) {
                if (text.at(i - 1) == u' ' || text.at(i - 1) == QChar::LineSeparator) {
                    at = i;
                    break;
                }
            }
            if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate())
                --at;
            if (at > 0)
                appendSpan(text.first(at), key);
            text = text.sliced(at);
            BlockData next = run->blocks.back();
            run->blocks.back().continues = true;
            next.part = true;
            next.chars = 0;
            next.advance = 0;
            next.breaks = 0;
            next.firstSpan = next.endSpan = run->spans.size();
            run->blocks.push_back(std::move(next));
        }
        if (!text.isEmpty())
            appendSpan(text, key);
    }

    void image(const QString& destination)
    {
        if (tableDepth > 0) {
            insertText(u"[图片]"_s, baseKey()); // a table cell holds text only
            return;
        }
        const bool midBlock = !pendingBlock && run && run->blocks.back().chars > 0;
        endRun(); // the text after the image starts a new run
        if (midBlock)
            pendingBlock = lastBlock;
        ImageBox* view = createImageView(
            LocalImageService::decodePathFromMarkdown(destination), std::nullopt, std::nullopt, ImageFit::contain,
            [](QWidget* parent) { return new ImageFailureBox(parent); }, owner);
        view->setObjectName(u"cardImage"_s);
        column->addWidget(view, 0, Qt::AlignLeft);
        new ImageShaper(view, column, owner);
    }

    void blocks(const md::Node& parent)
    {
        for (md::Node n = parent.firstChild(); !n.isNull(); n = n.next())
            block(n);
    }

    // A block too deep to walk into: its source as written, from where it
    // starts, or its text where the parser kept no place for it.
    void blockAsText(const md::Node& n)
    {
        const int first = n.startLine();
        const int last = n.endLine();
        QString text;
        if (first >= 1 && last >= first) {
            if (sourceLines.isEmpty())
                sourceLines = sourceLinesOf(source);
            QStringList lines = sourceLines.mid(first - 1, last - first + 1);
            if (!lines.isEmpty()) {
                // The column counts bytes of UTF-8; a cut never lands inside a character.
                const QByteArray line = lines.front().toUtf8();
                qsizetype at = std::clamp<qsizetype>(n.startColumn() - 1, 0, line.size());
                while (at < line.size() && (static_cast<unsigned char>(line.at(at)) & 0xC0) == 0x80)
                    ++at;
                lines.front() = QString::fromUtf8(line.sliced(at));
            }
            text = lines.join(QChar::LineSeparator);
        } else {
            text = plainTextOf(n);
        }
        if (text.trimmed().isEmpty())
            return;
        startBlock(baseBlock());
        insertText(text, baseKey());
    }

    void block(const md::Node& n)
    {
        if (nesting >= md::maxNesting) {
            blockAsText(n);
            return;
        }
        const Nested nested(nesting);
        switch (n.kind()) {
        case md::NodeKind::paragraph:
            startBlock(baseBlock());
            inlines(n, baseKey());
            break;
        case md::NodeKind::heading: {
            BlockData b = baseBlock(BlockData::Kind::heading);
            b.key = n.headingLevel() << headingShift;
            startBlock(b);
            inlines(n, b.key);
            break;
        }
        case md::NodeKind::blockQuote:
            ++quoteDepth;
            blocks(n);
            --quoteDepth;
            break;
        case md::NodeKind::list:
            list(n);
            break;
        case md::NodeKind::codeBlock: {
            BlockData b = baseBlock(BlockData::Kind::code);
            b.key |= codeBlockBit;
            QString code = n.literal();
            if (code.endsWith(u'\n'))
                code.chop(1);
            startBlock(b);
            insertText(code.replace(u'\n', QChar::LineSeparator), b.key);
            break;
        }
        case md::NodeKind::thematicBreak:
            startBlock(baseBlock(BlockData::Kind::rule));
            materialize();
            break;
        case md::NodeKind::table:
            table(n);
            break;
        case md::NodeKind::htmlBlock: {
            // Shown as written: card text never turns into markup.
            QString html = n.literal();
            while (html.endsWith(u'\n'))
                html.chop(1);
            startBlock(baseBlock());
            insertText(html.replace(u'\n', QChar::LineSeparator), baseKey());
            break;
        }
        default:
            if (!n.firstChild().isNull()) {
                blocks(n);
            } else if (!n.literal().isEmpty()) {
                startBlock(baseBlock());
                insertText(n.literal(), baseKey());
            }
            break;
        }
    }

    void list(const md::Node& n)
    {
        BlockData item = baseBlock(BlockData::Kind::listItem);
        item.ordered = n.isOrderedList();
        item.disc = listDepth % 2 == 0;
        item.list = lists++;
        ++listDepth;
        item.listDepth = listDepth;
        for (md::Node i = n.firstChild(); !i.isNull(); i = i.next()) {
            ++item.ordinal;
            bool first = true;
            for (md::Node child = i.firstChild(); !child.isNull(); child = child.next()) {
                if (first && child.kind() == md::NodeKind::paragraph) {
                    startBlock(item);
                    materialize();
                    if (i.isTaskItem())
                        insertText(i.isTaskChecked() ? u"☑ "_s : u"☐ "_s, baseKey());
                    inlines(child, baseKey());
                } else {
                    block(child);
                }
                first = false;
            }
        }
        --listDepth;
    }

    void table(const md::Node& n)
    {
        int rows = 0;
        for (md::Node r = n.firstChild(); !r.isNull(); r = r.next())
            ++rows;
        const int columns = qMax(1, n.tableColumns());
        if (rows == 0)
            return;
        startBlock(baseBlock());
        materialize();
        // The line the table stands on is written with the table.
        run->blocks.pop_back();
        BlockData row = baseBlock(BlockData::Kind::row);
        row.columns = columns;
        row.table = int(run->tables.size());
        run->tables.push_back({std::vector<float>(std::size_t(columns), 0.0f), false});
        ++tableDepth;
        int r = 0;
        for (md::Node rowNode = n.firstChild(); !rowNode.isNull(); rowNode = rowNode.next(), ++r) {
            row.key = baseKey() | (r == 0 ? headerCellBit : 0);
            row.firstSpan = row.endSpan = run->spans.size();
            row.firstCell = row.endCell = std::uint32_t(run->cellEnds.size());
            run->blocks.push_back(row);
            int c = 0;
            for (md::Node cell = rowNode.firstChild(); !cell.isNull() && c < columns; cell = cell.next(), ++c) {
                cellAdvance = 0;
                inlines(cell, row.key);
                BlockData& written = run->blocks.back();
                run->cellEnds.push_back(run->spans.size());
                written.endCell = std::uint32_t(run->cellEnds.size());
                written.endSpan = run->spans.size();
                written.advance = std::max(written.advance, cellAdvance);
                float& widest = run->tables.back().columnAdvance[std::size_t(c)];
                widest = std::max(widest, cellAdvance);
            }
        }
        --tableDepth;
        startBlock(baseBlock());
        pendingBlock.reset();
    }

    void inlines(const md::Node& parent, int key)
    {
        for (md::Node n = parent.firstChild(); !n.isNull(); n = n.next())
            inlineNode(n, key);
    }

    void inlineNode(const md::Node& n, int key)
    {
        if (nesting >= md::maxNesting) {
            insertText(plainTextOf(n), key);
            return;
        }
        const Nested nested(nesting);
        switch (n.kind()) {
        case md::NodeKind::text:
        case md::NodeKind::htmlInline:
        case md::NodeKind::formula:
            insertText(n.literal(), key);
            break;
        case md::NodeKind::softBreak:
            insertText(u" "_s, key); // one paragraph: lines are joined
            break;
        case md::NodeKind::lineBreak:
            insertText(QString(QChar::LineSeparator), key);
            break;
        case md::NodeKind::code:
            insertText(n.literal(), codeBit);
            break;
        case md::NodeKind::emphasis:
            inlines(n, key | italicBit);
            break;
        case md::NodeKind::strong:
            inlines(n, key | boldBit);
            break;
        case md::NodeKind::strikethrough:
            inlines(n, key | strikeBit);
            break;
        case md::NodeKind::link:
            inlines(n, key | linkBit);
            break;
        case md::NodeKind::image:
            image(n.url());
            break;
        default:
            if (!n.firstChild().isNull())
                inlines(n, key);
            else
                insertText(n.literal(), key);
            break;
        }
    }
};

} // namespace

MarkdownTextBlock::MarkdownTextBlock(std::unique_ptr<MarkdownRun> run, QWidget* parent)
    : QWidget(parent)
    , m_run(std::move(run))
{
    setObjectName(u"markdownText"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

MarkdownTextBlock::~MarkdownTextBlock() = default;

QTextDocument* MarkdownTextBlock::pieceDocument(std::size_t piece) const
{
    Piece& p = m_run->pieces[piece];
    if (p.document)
        return p.document;
    return m_run->build(p, std::max(40, width()), const_cast<MarkdownTextBlock*>(this));
}

QList<QTextDocument*> MarkdownTextBlock::documents() const
{
    QList<QTextDocument*> out;
    for (std::size_t i = 0; i < m_run->pieces.size(); ++i)
        out.append(pieceDocument(i));
    return out;
}

int MarkdownTextBlock::pieceHeight(std::size_t piece, int width) const
{
    MarkdownRun& run = *m_run;
    if (run.heightsWidth != width) {
        // A new width: what was laid out is laid out again when next drawn.
        run.heightsWidth = width;
        run.heights.assign(run.pieces.size(), 0);
        run.measured.assign(run.pieces.size(), false);
        run.total = 0;
        for (std::size_t i = 0; i < run.pieces.size(); ++i) {
            run.heights[i] = run.estimate(run.pieces[i], width);
            run.total += run.heights[i];
        }
    }
    return run.heights[piece];
}

int MarkdownTextBlock::heightForWidth(int width) const
{
    if (m_run->pieces.empty())
        return 0;
    if (m_run->heightsWidth == width)
        return m_run->total;
    if (width == this->width() || m_run->heightsWidth < 0) {
        (void)pieceHeight(0, width);
        return m_run->total;
    }
    // Another width asked about: an estimate, keeping what the shown width measured.
    int total = 0;
    for (const Piece& p : m_run->pieces)
        total += m_run->estimate(p, width);
    return total;
}

QSize MarkdownTextBlock::sizeHint() const
{
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

void MarkdownTextBlock::keepPlaceAfterGrowthAbove(int growth)
{
    // A piece above the top of the view was measured: what is shown keeps
    // its place on the screen once the column has its new height.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area || !area->viewport()->isAncestorOf(this))
            continue;
        QPointer<QScrollBar> bar = area->verticalScrollBar();
        QMetaObject::invokeMethod(
            area,
            [bar, growth] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                if (bar)
                    bar->setValue(bar->value() + growth);
            },
            Qt::QueuedConnection);
        return;
    }
}

void MarkdownTextBlock::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect clip = event->rect();
    const int w = width();
    MarkdownRun& run = *m_run;
    int top = 0;
    int growthAbove = 0;
    bool changed = false;
    for (std::size_t i = 0; i < run.pieces.size() && top <= clip.bottom(); ++i) {
        int h = pieceHeight(i, w);
        if (top + h <= clip.top()) {
            top += h;
            continue;
        }
        QTextDocument* document = pieceDocument(i);
        if (!run.measured[i]) {
            document->setTextWidth(w);
            const int real = int(std::ceil(document->documentLayout()->documentSize().height()));
            run.measured[i] = true;
            if (real != h) {
                changed = true;
                if (top < clip.top())
                    growthAbove += real - h;
                run.total += real - h;
                run.heights[i] = real;
                h = real;
            }
        }
        p.save();
        p.translate(0, top);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, bodyColour);
        context.clip = QRectF(clip.translated(0, -top)); // only the blocks in view are drawn
        document->documentLayout()->draw(&p, context);
        // The rule left of quoted blocks, one per level.
        p.setPen(Qt::NoPen);
        p.setBrush(quoteRuleColour);
        for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
            const int depth = b.blockFormat().intProperty(quoteDepthProperty);
            if (depth <= 0)
                continue;
            const QRectF r = document->documentLayout()->blockBoundingRect(b);
            if (!r.intersects(context.clip))
                continue;
            // A paragraph that goes on in the next block: the rule runs on to it.
            qreal bottom = r.bottom() - blockGap + 2;
            if (b.blockFormat().boolProperty(continuedBlockProperty))
                bottom = b.next().isValid() ? document->documentLayout()->blockBoundingRect(b.next()).top() : qreal(h);
            for (int level = 0; level < std::min(depth, maxIndentedLevels); ++level)
                p.drawRect(QRectF(level * quoteIndent, r.top() - 2, 3, bottom - r.top() + 2));
        }
        p.restore();
        top += h;
    }
    if (changed) {
        updateGeometry();
        if (growthAbove != 0)
            keepPlaceAfterGrowthAbove(growthAbove);
    }
}

MarkdownDark::MarkdownDark(const QString& markdown, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"markdownDark"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(blockGap);
    const md::Document tree = md::Document::parse(markdown);
    Builder builder(this, column, markdown);
    builder.blocks(tree.root());
    builder.endRun();
}

QList<QTextDocument*> MarkdownDark::documents() const
{
    QList<QTextDocument*> out;
    for (auto* block : findChildren<MarkdownTextBlock*>(Qt::FindDirectChildrenOnly))
        out.append(block->documents());
    return out;
}

QList<ImageBox*> MarkdownDark::images() const
{
    return findChildren<ImageBox*>(Qt::FindDirectChildrenOnly);
}

namespace {

class AiTag final : public QWidget
{
public:
    explicit AiTag(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"aiTag"_s);
        const int w = QFontMetrics(appFont(10.5, 600)).horizontalAdvance(text()) + 12 + 4 + 16;
        setFixedSize(w, 20);
    }
    static QString text() { return u"AI 生成"_s; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(96, 165, 250, 0x66), 1));
        p.setBrush(QColor(59, 130, 246, 0x26));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintReviewGlyph(p, ReviewGlyph::sparkle, QRectF(8, 4, 12, 12), linkColour);
        p.setFont(appFont(10.5, 600));
        p.setPen(linkColour);
        p.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

} // namespace

QWidget* buildMarkdownColumn(const QList<NoteCard>& cards, const QString& emptyText, QWidget* parent)
{
    if (cards.isEmpty()) {
        auto* empty = new platform::PlainLabel(emptyText, parent);
        empty->setObjectName(u"markdownEmpty"_s);
        empty->setFont(appFont(13));
        empty->setStyleSheet(u"color: #64748B;"_s);
        empty->setWordWrap(true);
        return empty;
    }
    auto* column = new QWidget(parent);
    column->setObjectName(u"markdownColumn"_s);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    for (const NoteCard& card : cards) {
        auto* block = new QWidget(column);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(8);
        if (card.cardType == u"supplement"_s) {
            auto* captionRow = new QHBoxLayout;
            captionRow->setSpacing(6);
            const QString title = card.title.value_or(QString());
            auto* caption = new platform::PlainLabel(title.isEmpty() ? u"补充"_s : title, block);
            caption->setObjectName(u"supplementCaption"_s);
            caption->setFont(appFont(12, 600));
            caption->setStyleSheet(u"color: #C4B5FD;"_s);
            captionRow->addWidget(caption);
            if (card.isAiGenerated)
                captionRow->addWidget(new AiTag(block));
            captionRow->addStretch(1);
            blockLayout->addLayout(captionRow);
        } else if (card.isAiGenerated) {
            blockLayout->addWidget(new AiTag(block), 0, Qt::AlignRight);
        }
        blockLayout->addWidget(new MarkdownDark(card.answer, block));
        layout->addWidget(block);
    }
    return column;
}

} // namespace bw
