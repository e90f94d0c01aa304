/*
 * Turns the Markdown of note cards into widgets that paint it on a dark ground.
 * buildMarkdownColumn makes a MarkdownDark per card, which has buildReviewDocument parse the text
 * and walk the tree with Builder, writing into a QTextDocument. Images go into a list beside the
 * document; the text holds one object character per image with its index, and ImageObject looks
 * the image up when the layout asks for its size or paints it. Both share that list, so its order
 * must not change once the document is built.
 */
#include "app/features/review/presentation/review_markdown_view.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QVBoxLayout>

#include "app/features/review/presentation/review_buttons.h"
#include "app/features/review/presentation/review_glyphs.h"
#include "app/shared/text/local_image_service.h"
#include "platform/markdown/markdown.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;
namespace md = platform::markdown;

namespace {

constexpr int imageObjectType = reviewImageObjectType;
// Custom properties start at UserProperty; the two need different numbers, as both travel in text
// formats.
constexpr int imageIndexProperty = QTextFormat::UserProperty + 1;
constexpr int quoteDepthProperty = QTextFormat::UserProperty + 2;

constexpr int imageRadius = 8;
constexpr int maxImageHeight = 420;
constexpr int quoteIndent = 14;
constexpr int listIndent = 22;
constexpr int blockGap = 8;
// Limits before decoding: a card's image is never worth more than this.
constexpr qsizetype maxImageBytes = 20 * 1024 * 1024;
// Counted in megabytes of decoded pixels. The byte limit alone would let a small, strongly
// compressed file unpack into a huge bitmap.
constexpr int maxDecodedMegabytes = 256;

const QColor bodyColour(0xFFF1F5F9);
const QColor quoteColour(0xFFCBD5E1);
const QColor codeColour(0xFFFBBF24);
const QColor linkColour(0xFF93C5FD);
const QColor quoteRuleColour = QColor::fromRgba(0x8060A5FA);
const QColor greyText(0xFF64748B);

// The reader picks the format from the bytes, not from a file name. Unreadable data and images
// over the allocation limit both end as nullopt.
std::optional<QImage> decodeImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(maxDecodedMegabytes);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// Other hosts' shares and device paths would make the machine reach out or
// read devices on behalf of text that came from sync or a model.
bool isAllowedLocalPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u"\\\\"_s) || path.startsWith(u"//"_s) || path.startsWith(u"\\??\\"_s))
        return false;
    // isFile is false for folders and for paths that don't exist, so these fail here without being
    // opened.
    const QFileInfo info(path);
    return info.isFile() && info.size() <= maxImageBytes;
}

// Draws images and their failure boxes inside the text.
class ImageObject final : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    ImageObject(std::shared_ptr<QList<ReviewImage>> images, QObject* parent)
        : QObject(parent)
        , m_images(std::move(images))
    {
    }

    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override
    {
        // Room for an image on a line, at least 40. A document 600 wide with margin 0 gives 596; a
        // width that isn't set yet is negative and gives 40.
        const double available = qMax(40.0, doc->textWidth() - 2 * doc->documentMargin() - 4);
        const ReviewImage* image = imageOf(format);
        if (!image || image->state != ReviewImage::State::ready)
            return {available, double(imageFailureHeight)};
        QSizeF size = image->image.size();
        // The bounds are capped by the image's own size, so small images aren't enlarged. With 596
        // available, 1192×800 becomes 596×400, held by the width, and 600×840 becomes 300×420,
        // held by the height.
        size.scale(QSizeF(qMin(available, size.width()), qMin<double>(maxImageHeight, size.height())),
                   Qt::KeepAspectRatio);
        return size;
    }

    void drawObject(QPainter* p, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        const ReviewImage* image = imageOf(format);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(rect, imageRadius, imageRadius);
        if (image && image->state == ReviewImage::State::ready) {
            p->setClipPath(clip);
            p->drawImage(rect, image->image);
        } else {
            p->fillPath(clip, QColor::fromRgba(0x0FFFFFFF));
            // An image that is neither ready nor failed gets the plain box without text; a missing
            // list entry counts as failed.
            if (!image || image->state == ReviewImage::State::failed) {
                const QString text = u"图片无法加载"_s;
                const QFont font = reviewFont(12);
                const int textWidth = QFontMetrics(font).horizontalAdvance(text);
                // Centres glyph (16), gap (6) and text as one group: text 72 wide makes 94, so the
                // group starts 47 left of the centre and the text 22 further on.
                const double x = rect.center().x() - (16 + 6 + textWidth) / 2.0;
                paintReviewGlyph(*p, ReviewGlyph::brokenImage, QRectF(x, rect.center().y() - 8, 16, 16), greyText);
                p->setFont(font);
                p->setPen(greyText);
                p->drawText(QRectF(x + 22, rect.top(), textWidth + 2, rect.height()), Qt::AlignVCenter, text);
            }
        }
        p->restore();
    }

private:
    const ReviewImage* imageOf(const QTextFormat& format) const
    {
        // The index comes from the format and is checked against the list, so a bad one leads to
        // the failure box and not to a read past the end.
        const int index = format.intProperty(imageIndexProperty);
        return index >= 0 && index < m_images->size() ? &(*m_images)[index] : nullptr;
    }

    std::shared_ptr<QList<ReviewImage>> m_images;
};

// Walks the Markdown tree and writes it at one moving cursor. Block methods open a text block
// through startBlock, inline methods add text to the block the cursor is in. The depth counters
// are raised around nested content and lowered after it, so formats made in between pick up the
// nesting.
struct Builder
{
    QTextDocument& document;
    QList<ReviewImage>& images;
    // Declared after document, because it is initialised from it.
    QTextCursor cursor{&document};
    // An empty QTextDocument already has one block. The first startBlock formats that one;
    // inserting there too would leave a blank line on top. Still true after the walk, it means
    // nothing was written.
    bool firstBlock = true;
    int quoteDepth = 0;
    int listDepth = 0;

    QTextCharFormat baseChar() const
    {
        QTextCharFormat f;
        f.setFont(reviewFont(quoteDepth > 0 ? 16 : 17));
        f.setForeground(quoteDepth > 0 ? quoteColour : bodyColour);
        return f;
    }

    QTextBlockFormat baseBlock(int lineHeightPercent = 180) const
    {
        QTextBlockFormat f;
        f.setLineHeight(lineHeightPercent, QTextBlockFormat::ProportionalHeight);
        f.setBottomMargin(blockGap);
        // Two levels of quote give a margin of 28. The depth is also stored as a property, from
        // which paintEvent draws the rules.
        f.setLeftMargin(quoteDepth * quoteIndent);
        if (quoteDepth > 0)
            f.setProperty(quoteDepthProperty, quoteDepth);
        return f;
    }

    void startBlock(const QTextBlockFormat& block, const QTextCharFormat& chars)
    {
        if (firstBlock) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(chars);
            firstBlock = false;
        } else {
            cursor.insertBlock(block, chars);
        }
    }

    void blocks(const md::Node& parent)
    {
        for (md::Node n = parent.firstChild(); !n.isNull(); n = n.next())
            block(n);
    }

    void block(const md::Node& n)
    {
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
            // Level 1 is 22 bold, level 2 is 19 bold, and levels 3 and below are 17 at weight 600,
            // the body size.
            c.setFont(reviewFont(level == 1 ? 22 : level == 2 ? 19 : 17, level >= 3 ? 600 : 700));
            c.setForeground(Qt::white);
            startBlock(b, c);
            inlines(n, c);
            break;
        }
        case md::NodeKind::blockQuote:
            // Quoted content uses the same block methods; the raised depth alone makes it smaller,
            // greyer and indented. A quote within a quote counts on from there.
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
            QFont mono = reviewFont(14);
            mono.setFamilies({u"monospace"_s});
            mono.setStyleHint(QFont::Monospace);
            c.setFont(mono);
            c.setForeground(QColor(0xFFE2E8F0));
            // A final line break would show as an empty last line. The others become line
            // separators, which keeps the code in one text block with one unbroken background.
            QString code = n.literal();
            if (code.endsWith(u'\n'))
                code.chop(1);
            startBlock(b, c);
            cursor.insertText(code.replace(u'\n', QChar::LineSeparator), c);
            break;
        }
        case md::NodeKind::thematicBreak: {
            QTextBlockFormat b = baseBlock();
            // The rule is a property of an otherwise empty block, drawn by Qt's layout across the
            // full width.
            b.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
            startBlock(b, baseChar());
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
            cursor.insertText(html.replace(u'\n', QChar::LineSeparator), baseChar());
            break;
        }
        // Unlisted kinds aren't dropped: one with children is walked as a container, one without
        // shows its literal text.
        default:
            if (!n.firstChild().isNull()) {
                blocks(n);
            } else if (!n.literal().isEmpty()) {
                startBlock(baseBlock(), baseChar());
                cursor.insertText(n.literal(), baseChar());
            }
            break;
        }
    }

    void list(const md::Node& n)
    {
        QTextListFormat format;
        format.setStyle(n.isOrderedList() ? QTextListFormat::ListDecimal
                                          : (listDepth % 2 == 0 ? QTextListFormat::ListDisc : QTextListFormat::ListCircle));
        // The same for every depth, since nesting comes from the left margin below: an outer item
        // adds 0, an item one level in adds 22.
        format.setIndent(1);
        ++listDepth;
        QTextList* textList = nullptr;
        for (md::Node item = n.firstChild(); !item.isNull(); item = item.next()) {
            // A marker goes to the item's opening paragraph. Later children, such as a nested list
            // or a second paragraph, are written as ordinary blocks.
            bool first = true;
            for (md::Node child = item.firstChild(); !child.isNull(); child = child.next()) {
                if (first && child.kind() == md::NodeKind::paragraph) {
                    QTextBlockFormat b = baseBlock();
                    b.setBottomMargin(2);
                    b.setLeftMargin(quoteDepth * quoteIndent + (listDepth - 1) * listIndent);
                    startBlock(b, baseChar());
                    if (item.isTaskItem())
                        cursor.insertText(item.isTaskChecked() ? u"☑ "_s : u"☐ "_s, baseChar());
                    inlines(child, baseChar());
                    // createList turns the block just written into the first item, so it waits
                    // until there is one. Later items join the same QTextList, which keeps the
                    // numbering running. A nested list has its own variable and thus its own
                    // numbering.
                    if (!textList)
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
        // The grid is made in one go, so rows are counted beforehand. A table without rows is left
        // out before a block is started for it.
        const int columns = qMax(1, n.tableColumns());
        if (rows == 0)
            return;
        startBlock(baseBlock(), baseChar());
        QTextTableFormat format;
        format.setBorder(1);
        format.setBorderBrush(QColor(255, 255, 255, 0x33));
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(6);
        format.setCellSpacing(0);
        QTextTable* textTable = cursor.insertTable(rows, columns, format);
        int r = 0;
        for (md::Node row = n.firstChild(); !row.isNull(); row = row.next(), ++r) {
            int c = 0;
            // The grid's width is fixed: surplus cells of a long row are left out, missing cells
            // of a short row stay empty.
            for (md::Node cell = row.firstChild(); !cell.isNull() && c < columns; cell = cell.next(), ++c) {
                // Moving the shared cursor into the cell makes inlines write there without knowing
                // about tables.
                cursor = textTable->cellAt(r, c).firstCursorPosition();
                QTextCharFormat chars = baseChar();
                if (r == 0)
                    chars.setFontWeight(QFont::DemiBold);
                cursor.setBlockCharFormat(chars);
                inlines(cell, chars);
            }
        }
        // Takes the cursor out of the last cell to the block behind the table. Without it,
        // whatever follows the table would be written inside that cell.
        cursor = textTable->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextBlock);
    }

    void inlines(const md::Node& parent, const QTextCharFormat& format)
    {
        for (md::Node n = parent.firstChild(); !n.isNull(); n = n.next())
            inlineNode(n, format);
    }

    // Formats are passed down and copied before a change, so they add up with nesting: strong text
    // inside emphasis is bold and italic, and the text after it is back to the outer format.
    void inlineNode(const md::Node& n, const QTextCharFormat& format)
    {
        switch (n.kind()) {
        // Inline HTML and formulas appear as their source text; insertText doesn't interpret
        // markup.
        case md::NodeKind::text:
        case md::NodeKind::htmlInline:
        case md::NodeKind::formula:
            cursor.insertText(n.literal(), format);
            break;
        case md::NodeKind::softBreak:
            cursor.insertText(u" "_s, format);   // one paragraph: lines are joined
            break;
        case md::NodeKind::lineBreak:
            cursor.insertText(QString(QChar::LineSeparator), format);
            break;
        case md::NodeKind::code: {
            QTextCharFormat c = format;
            QFont mono = reviewFont(14);
            mono.setFamilies({u"monospace"_s});
            mono.setStyleHint(QFont::Monospace);
            c.setFont(mono);
            c.setForeground(codeColour);
            c.setBackground(QColor(255, 255, 255, 0x1A));
            cursor.insertText(n.literal(), c);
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
        case md::NodeKind::image: {
            // Appended first, so the index stored below is size minus one: the first image of an
            // empty list gets 0. A failed image is kept too, as its box needs an entry.
            images.append(loadReviewImage(n.url()));
            QTextCharFormat c;
            c.setObjectType(imageObjectType);
            c.setProperty(imageIndexProperty, int(images.size() - 1));
            // Qt's layout calls the registered handler for this character when its format has the
            // matching object type; both are needed.
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), c);
            // The text's generous line height would leave a gap under a tall image.
            QTextBlockFormat b = cursor.blockFormat();
            b.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
            cursor.setBlockFormat(b);
            break;
        }
        default:
            if (!n.firstChild().isNull())
                inlines(n, format);
            else
                cursor.insertText(n.literal(), format);
            break;
        }
    }
};

} // namespace

// Web addresses are returned at once without pixels. Data URIs and local files are read and
// decoded here, so the caller waits for them and gets ready or failed.
ReviewImage loadReviewImage(const QString& markdownSource)
{
    ReviewImage out;
    out.source = LocalImageService::decodePathFromMarkdown(markdownSource);
    const QString& source = out.source;
    if (source.startsWith(u"http://"_s) || source.startsWith(u"https://"_s))
        return out;   // the network loader fills it in
    // Set ahead of the attempts, so each way out that yields no image reports a failure.
    out.state = ReviewImage::State::failed;
    std::optional<QImage> image;
    if (source.startsWith(u"data:"_s)) {
        const qsizetype comma = source.indexOf(u',');
        const QString payload = comma < 0 ? source : source.mid(comma + 1);
        // Base64 needs 4 characters for 3 bytes, so the length is checked before anything is
        // decoded. 20 MiB encode to 27,962,028 characters; the limit is 27,962,030.
        if (payload.size() <= maxImageBytes * 4 / 3 + 4) {
            const auto decoded =
                QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                image = decodeImage(*decoded);
        }
    } else if (isAllowedLocalPath(source)) {
        QFile file(source);
        // The read is capped as well, so a file that grew after the size check still can't exceed
        // the limit.
        if (file.open(QIODevice::ReadOnly))
            image = decodeImage(file.read(maxImageBytes));
    }
    if (image) {
        out.state = ReviewImage::State::ready;
        out.image = std::move(*image);
    }
    return out;
}

// Replaces the document's content but appends to images, whose positions end up in the text. A
// list that isn't empty keeps its entries, and the new indices go on from its size.
void buildReviewDocument(const QString& markdown, QTextDocument& document, QList<ReviewImage>& images)
{
    document.clear();
    document.setDocumentMargin(0);
    document.setUndoRedoEnabled(false);
    QFont font = reviewFont(17);
    document.setDefaultFont(font);
    const md::Document tree = md::Document::parse(markdown);
    Builder builder{document, images};
    builder.blocks(tree.root());
    // With nothing written, the one empty block still gets the body font.
    if (builder.firstBlock)
        builder.cursor.setBlockCharFormat(builder.baseChar());
}

MarkdownDark::MarkdownDark(const QString& markdown, QWidget* parent)
    : QWidget(parent)
    , m_document(new QTextDocument(this))
    , m_images(std::make_shared<QList<ReviewImage>>())
{
    setObjectName(u"markdownDark"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Registered before the text is built, so the layout can already ask for image sizes. The
    // document owns the handler, and both hold the image list by shared pointer.
    m_document->documentLayout()->registerHandler(imageObjectType, new ImageObject(m_images, m_document));
    buildReviewDocument(markdown, *m_document, *m_images);
    // The height can change without a resize of this widget; the parent layout is told to ask for
    // it again.
    connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

MarkdownDark::~MarkdownDark() = default;

int MarkdownDark::heightForWidth(int width) const
{
    // Measuring changes the document's text width although the method is const, so resizeEvent and
    // paintEvent set the real width again. Rounding up keeps the last line from being cut.
    m_document->setTextWidth(width);
    return int(std::ceil(m_document->size().height()));
}

QSize MarkdownDark::sizeHint() const
{
    // Before the first layout the width may be 0; 600 then stands in for the estimate.
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

void MarkdownDark::resizeEvent(QResizeEvent* event)
{
    m_document->setTextWidth(width());
    QWidget::resizeEvent(event);
}

void MarkdownDark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_document->setTextWidth(width());
    QAbstractTextDocumentLayout::PaintContext context;
    // Colours text whose format sets none of its own.
    context.palette.setColor(QPalette::Text, bodyColour);
    m_document->documentLayout()->draw(&p, context);
    // The rule left of quoted blocks, one per level.
    p.setPen(Qt::NoPen);
    p.setBrush(quoteRuleColour);
    for (QTextBlock b = m_document->begin(); b.isValid(); b = b.next()) {
        // Blocks outside a quote lack the property, which reads as 0.
        const int depth = b.blockFormat().intProperty(quoteDepthProperty);
        if (depth <= 0)
            continue;
        const QRectF r = m_document->documentLayout()->blockBoundingRect(b);
        // At depth 2 the rules stand at x 0 and 14, each 3 wide, and the text starts at 28.
        for (int level = 0; level < depth; ++level)
            p.drawRect(QRectF(level * quoteIndent, r.top() - 2, 3, r.height() - blockGap + 4));
    }
}

namespace {

class AiTag final : public QWidget
{
public:
    explicit AiTag(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"aiTag"_s);
        // Glyph 12, gap 4 and 8 of padding on either side: text 40 wide makes a tag of 72.
        // paintEvent relies on the same numbers when it starts the text at 24.
        const int w = QFontMetrics(reviewFont(10.5, 600)).horizontalAdvance(text()) + 12 + 4 + 16;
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
        p.setFont(reviewFont(10.5, 600));
        p.setPen(linkColour);
        p.drawText(QRectF(24, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

} // namespace

// Returns one widget with parent as its owner: the hint label when there are no cards, else a
// column with a block per card in list order.
QWidget* buildMarkdownColumn(const QList<NoteCard>& cards, const QString& emptyText, QWidget* parent)
{
    if (cards.isEmpty()) {
        auto* empty = new platform::PlainLabel(emptyText, parent);
        empty->setObjectName(u"markdownEmpty"_s);
        empty->setFont(reviewFont(13));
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
            // A missing and an empty title are treated alike and give the caption 补充.
            const QString title = card.title.value_or(QString());
            auto* caption = new platform::PlainLabel(title.isEmpty() ? u"补充"_s : title, block);
            caption->setObjectName(u"supplementCaption"_s);
            caption->setFont(reviewFont(12, 600));
            caption->setStyleSheet(u"color: #C4B5FD;"_s);
            captionRow->addWidget(caption);
            if (card.isAiGenerated)
                captionRow->addWidget(new AiTag(block));
            captionRow->addStretch(1);
            blockLayout->addLayout(captionRow);
        } else if (card.isAiGenerated) {
            // Other cards have no caption to sit beside, so the tag gets its own line at the
            // right, above the text.
            blockLayout->addWidget(new AiTag(block), 0, Qt::AlignRight);
        }
        blockLayout->addWidget(new MarkdownDark(card.answer, block));
        layout->addWidget(block);
    }
    return column;
}

} // namespace bw

#include "review_markdown_view.moc"
