#include "app/features/review_page/presentation/review_markdown_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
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
    QStringList sourceLines;           // split when first needed
    QTextDocument* document = nullptr; // the run being written, none after an image
    QTextCursor cursor;
    bool firstBlock = true;
    // A block is written only once it has content, so that a paragraph
    // holding just an image leaves no empty line behind.
    std::optional<std::pair<QTextBlockFormat, QTextCharFormat>> pendingBlock;
    std::pair<QTextBlockFormat, QTextCharFormat> lastBlock;
    int quoteDepth = 0;
    int listDepth = 0;
    int tableDepth = 0;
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

    QTextCharFormat baseChar() const
    {
        QTextCharFormat f;
        f.setFont(appFont(quoteDepth > 0 ? 16 : 17));
        f.setForeground(quoteDepth > 0 ? quoteColour : bodyColour);
        return f;
    }

    QTextBlockFormat baseBlock(int lineHeightPercent = 180) const
    {
        QTextBlockFormat f;
        f.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
        f.setBottomMargin(blockGap);
        f.setLeftMargin(std::min(quoteDepth, maxIndentedLevels) * quoteIndent);
        if (quoteDepth > 0)
            f.setProperty(quoteDepthProperty, quoteDepth);
        return f;
    }

    void startBlock(const QTextBlockFormat& block, const QTextCharFormat& chars)
    {
        pendingBlock = {block, chars};
        lastBlock = {block, chars};
    }

    void materialize()
    {
        if (!document) {
            auto* text = new MarkdownTextBlock(owner);
            column->addWidget(text);
            document = text->document();
            cursor = QTextCursor(document);
            // One edit for the whole run: the layout hears of it once, at
            // its end, instead of laying the paragraph out again after
            // every mark's insert.
            cursor.beginEditBlock();
            firstBlock = true;
            if (!pendingBlock)
                pendingBlock = lastBlock;
        }
        if (!pendingBlock)
            return;
        const auto [block, chars] = *pendingBlock;
        pendingBlock.reset();
        if (firstBlock) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(chars);
            firstBlock = false;
        } else {
            cursor.insertBlock(block, chars);
        }
    }

    void endRun()
    {
        if (document)
            cursor.endEditBlock();
        document = nullptr;
    }

    void insertText(const QString& text, const QTextCharFormat& format)
    {
        materialize();
        cursor.insertText(text, format);
    }

    void image(const QString& destination)
    {
        if (tableDepth > 0) {
            insertText(u"[图片]"_s, baseChar()); // a table cell holds text only
            return;
        }
        const bool midBlock = !pendingBlock && document && !cursor.block().text().isEmpty();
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
        startBlock(baseBlock(), baseChar());
        insertText(text, baseChar());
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
            startBlock(baseBlock(), baseChar());
            inlines(n, baseChar());
            break;
        case md::NodeKind::heading: {
            const int level = n.headingLevel();
            QTextBlockFormat b = baseBlock(150);
            b.setHeadingLevel(level);
            b.setTopMargin(blockGap);
            QTextCharFormat c = baseChar();
            // Bold at every level: the bundled Chinese face has a regular cut
            // only and is drawn heavier only from bold up, so a semi-bold
            // level 3 would read as body text. The sizes keep the order.
            c.setFont(appFont(level == 1 ? 22 : level == 2 ? 19 : 17, 700));
            c.setForeground(Qt::white);
            startBlock(b, c);
            inlines(n, c);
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
            QTextBlockFormat b = baseBlock(140);
            b.setBackground(QColor(255, 255, 255, 0x1A));
            QTextCharFormat c = baseChar();
            QFont mono = appFont(14);
            mono.setFamilies({u"monospace"_s});
            mono.setStyleHint(QFont::Monospace);
            c.setFont(mono);
            c.setForeground(QColor(0xFFE2E8F0));
            QString code = n.literal();
            if (code.endsWith(u'\n'))
                code.chop(1);
            startBlock(b, c);
            insertText(code.replace(u'\n', QChar::LineSeparator), c);
            break;
        }
        case md::NodeKind::thematicBreak: {
            QTextBlockFormat b = baseBlock();
            b.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
            startBlock(b, baseChar());
            materialize();
            break;
        }
        case md::NodeKind::table:
            table(n);
            break;
        case md::NodeKind::htmlBlock: {
            // Shown as written: card text never turns into markup.
            QString html = n.literal();
            while (html.endsWith(u'\n'))
                html.chop(1);
            startBlock(baseBlock(), baseChar());
            insertText(html.replace(u'\n', QChar::LineSeparator), baseChar());
            break;
        }
        default:
            if (!n.firstChild().isNull()) {
                blocks(n);
            } else if (!n.literal().isEmpty()) {
                startBlock(baseBlock(), baseChar());
                insertText(n.literal(), baseChar());
            }
            break;
        }
    }

    void list(const md::Node& n)
    {
        QTextListFormat format;
        format.setStyle(n.isOrderedList()
                            ? QTextListFormat::ListDecimal
                            : (listDepth % 2 == 0 ? QTextListFormat::ListDisc : QTextListFormat::ListCircle));
        format.setIndent(1);
        ++listDepth;
        QTextList* textList = nullptr;
        for (md::Node item = n.firstChild(); !item.isNull(); item = item.next()) {
            bool first = true;
            for (md::Node child = item.firstChild(); !child.isNull(); child = child.next()) {
                if (first && child.kind() == md::NodeKind::paragraph) {
                    QTextBlockFormat b = baseBlock();
                    b.setBottomMargin(2);
                    b.setLeftMargin(std::min(quoteDepth, maxIndentedLevels) * quoteIndent
                                    + (std::min(listDepth, maxIndentedLevels) - 1) * listIndent);
                    startBlock(b, baseChar());
                    materialize();
                    if (item.isTaskItem())
                        insertText(item.isTaskChecked() ? u"☑ "_s : u"☐ "_s, baseChar());
                    inlines(child, baseChar());
                    if (!document)
                        textList = nullptr; // an image ended the run; the list goes on in the next
                    else if (!textList)
                        textList = cursor.createList(format);
                    else
                        textList->add(cursor.block());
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
        startBlock(baseBlock(), baseChar());
        materialize();
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(QColor(255, 255, 255, 0x33));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(6);
        format.setCellSpacing(0);
        QTextTable* textTable = cursor.insertTable(rows, columns, format);
        ++tableDepth;
        int r = 0;
        for (md::Node row = n.firstChild(); !row.isNull(); row = row.next(), ++r) {
            int c = 0;
            for (md::Node cell = row.firstChild(); !cell.isNull() && c < columns; cell = cell.next(), ++c) {
                cursor = textTable->cellAt(r, c).firstCursorPosition();
                QTextCharFormat chars = baseChar();
                if (r == 0)
                    chars.setFontWeight(QFont::DemiBold);
                cursor.setBlockCharFormat(chars);
                inlines(cell, chars);
            }
        }
        --tableDepth;
        cursor = textTable->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextBlock);
    }

    void inlines(const md::Node& parent, const QTextCharFormat& format)
    {
        for (md::Node n = parent.firstChild(); !n.isNull(); n = n.next())
            inlineNode(n, format);
    }

    void inlineNode(const md::Node& n, const QTextCharFormat& format)
    {
        if (nesting >= md::maxNesting) {
            insertText(plainTextOf(n), format);
            return;
        }
        const Nested nested(nesting);
        switch (n.kind()) {
        case md::NodeKind::text:
        case md::NodeKind::htmlInline:
        case md::NodeKind::formula:
            insertText(n.literal(), format);
            break;
        case md::NodeKind::softBreak:
            insertText(u" "_s, format); // one paragraph: lines are joined
            break;
        case md::NodeKind::lineBreak:
            insertText(QString(QChar::LineSeparator), format);
            break;
        case md::NodeKind::code: {
            QTextCharFormat c = format;
            QFont mono = appFont(14);
            mono.setFamilies({u"monospace"_s});
            mono.setStyleHint(QFont::Monospace);
            c.setFont(mono);
            c.setForeground(codeColour);
            c.setBackground(QColor(255, 255, 255, 0x1A));
            insertText(n.literal(), c);
            break;
        }
        case md::NodeKind::emphasis: {
            QTextCharFormat c = format;
            c.setFontItalic(true);
            inlines(n, c);
            break;
        }
        case md::NodeKind::strong: {
            QTextCharFormat c = format;
            c.setFontWeight(QFont::Bold);
            inlines(n, c);
            break;
        }
        case md::NodeKind::strikethrough: {
            QTextCharFormat c = format;
            c.setFontStrikeOut(true);
            inlines(n, c);
            break;
        }
        case md::NodeKind::link: {
            // Drawn as a link, but nothing follows it.
            QTextCharFormat c = format;
            c.setForeground(linkColour);
            c.setFontUnderline(true);
            inlines(n, c);
            break;
        }
        case md::NodeKind::image:
            image(n.url());
            break;
        default:
            if (!n.firstChild().isNull())
                inlines(n, format);
            else
                insertText(n.literal(), format);
            break;
        }
    }
};

} // namespace

MarkdownTextBlock::MarkdownTextBlock(QWidget* parent)
    : QWidget(parent)
    , m_document(new QTextDocument(this))
{
    setObjectName(u"markdownText"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    m_document->setDefaultFont(appFont(17));
    connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

void MarkdownTextBlock::setLayoutWidth(int width) const
{
    // Setting a width lays the whole document out again, the same width too.
    if (m_document->textWidth() != width)
        m_document->setTextWidth(width);
}

int MarkdownTextBlock::heightForWidth(int width) const
{
    setLayoutWidth(width);
    return int(std::ceil(m_document->size().height()));
}

QSize MarkdownTextBlock::sizeHint() const
{
    // A hint never lays the text out at a width of its own: each width is a
    // layout of the whole run, and the real height comes from heightForWidth.
    if (width() > 0)
        return {width(), heightForWidth(width())};
    if (m_document->textWidth() > 0)
        return {int(m_document->textWidth()), int(std::ceil(m_document->size().height()))};
    // Not laid out yet: a line a block, until the layout gives the width.
    return {600, m_document->blockCount() * QFontMetrics(m_document->defaultFont()).lineSpacing()};
}

void MarkdownTextBlock::resizeEvent(QResizeEvent* event)
{
    setLayoutWidth(width());
    QWidget::resizeEvent(event);
}

void MarkdownTextBlock::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    setLayoutWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, bodyColour);
    context.clip = event->rect(); // only the blocks in view are drawn
    m_document->documentLayout()->draw(&p, context);
    // The rule left of quoted blocks, one per level.
    p.setPen(Qt::NoPen);
    p.setBrush(quoteRuleColour);
    for (QTextBlock b = m_document->begin(); b.isValid(); b = b.next()) {
        const int depth = b.blockFormat().intProperty(quoteDepthProperty);
        if (depth <= 0)
            continue;
        const QRectF r = m_document->documentLayout()->blockBoundingRect(b);
        if (!r.intersects(context.clip))
            continue;
        for (int level = 0; level < std::min(depth, maxIndentedLevels); ++level)
            p.drawRect(QRectF(level * quoteIndent, r.top() - 2, 3, r.height() - blockGap + 4));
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
        out.append(block->document());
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
