/*
 * Builds a window with a live card editor on the left and, on the right, the text its document
 * would be stored as. The stored text is parsed into m_state before any widget exists; toolbar and
 * editor then both work on that one state. Each applied transaction makes the state signal, and
 * the pane is rewritten from the document, so the pane never feeds back into the editor.
 */
#include "tools/card-editor-harness/card_editor_harness.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/components/desktop_space_background.h"
#include "app/components/editor/cached_image_block_component_builder.h"
#include "app/components/glass_border_painter.h"
#include "app/shared/card_markdown/card_markdown.h"

using namespace Qt::StringLiterals;

namespace bw::tools {

namespace {

// The glass card a card editor sits in.
class GlassCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 20, 20);
        QLinearGradient fill(0, 0, 0, height());
        // fromRgba reads alpha from the top byte, so the fill runs from about 55% opaque (0x8C) to
        // 70% (0xB3) and the sky stays visible through it.
        fill.setColorAt(0, QColor::fromRgba(0x8C1E2952));
        fill.setColorAt(1, QColor::fromRgba(0xB30A0F24));
        p.fillPath(path, fill);
        // Painted after the fill, which would otherwise cover the border.
        GlassBorderPainter{20, GlassBorderPainter::defaultColors()}.paint(p, size());
    }
};

} // namespace

CardEditorHarness::CardEditorHarness(const QString& storedText, QWidget* parent)
    : QWidget(parent)
    , m_state(EditorState::documentFromStoredText(storedText))
{
    // Kept out of the layout, as it lies behind both columns; resizeEvent gives it its size.
    m_sky = new DesktopSpaceBackground({}, this);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(24, 20, 24, 20);
    columns->setSpacing(20);

    auto* left = new QVBoxLayout;
    left->setSpacing(14);
    m_toolbar = new EditorToolbar(this);
    m_toolbar->setLabel(u"正面"_s);
    m_toolbar->setShowsLabel(true);
    left->addWidget(m_toolbar, 0, Qt::AlignHCenter);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the card follow the viewport's width and fill its height; without it the card would
    // keep its own size.
    scroll->setWidgetResizable(true);
    // The scroll area's own background would hide the sky behind the translucent card.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                          " QScrollBar:vertical { width: 6px; background: transparent; }"
                          " QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 3px; }"
                          " QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"_s);
    auto* card = new GlassCard(scroll);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(24, 18, 24, 18);
    m_editor = new RichTextEditor(m_state, card);
    m_editor->setBlockPlaceholder(u"输入内容…"_s);
    m_editor->setMinimumContentHeight(120);
    m_editor->registerBlockComponent(BlockType::image, CachedImageBlockComponentBuilder::builder(*m_editor));
    inside->addWidget(m_editor);
    // Takes up the spare height, so a short text stays at the top of the card.
    inside->addStretch();
    scroll->setWidget(card);
    left->addWidget(scroll, 1);
    columns->addLayout(left, 3);

    auto* right = new QVBoxLayout;
    auto* caption = new QLabel(u"Stored text"_s, this);
    caption->setStyleSheet(u"color: #94A3B8; font-size: 13px;"_s);
    right->addWidget(caption);
    m_pane = new QPlainTextEdit(this);
    m_pane->setReadOnly(true);
    m_pane->setStyleSheet(
        u"QPlainTextEdit { color: #E2E8F0; background: rgba(15, 23, 42, 0.7); border: 1px solid rgba(255,255,255,0.12);"
        " border-radius: 10px; font-family: monospace; font-size: 13px; padding: 8px; }"_s);
    right->addWidget(m_pane, 1);
    columns->addLayout(right, 2);

    // Needs the editor, so it comes after the left column is built.
    m_toolbar->bind(&m_state, m_editor);
    connect(&m_state, &EditorState::transactionApplied, this, [this] { showStoredText(); });
    // The signal fires only on transactions; this call fills the pane for the text as loaded.
    showStoredText();
}

QString CardEditorHarness::storedText() const
{
    // Written anew from the document on each call, without the visible marks that showStoredText
    // adds to its own copy.
    return documentToCompatibleMarkdown(m_state.document());
}

void CardEditorHarness::showStoredText()
{
    // Control characters made visible, so the exact bytes can be read.
    QString shown = storedText();
    // The mark goes before the tab or newline and keeps it, so the pane still indents and breaks
    // lines as the text does.
    shown.replace(u'\t', u"→\t"_s);
    shown.replace(u'\n', u"↵\n"_s);
    // U+2800 is a blank glyph, easily taken for a space, so its code is spelled out.
    shown.replace(QChar(u'\u2800'), u"⠀(U+2800)"_s);
    m_pane->setPlainText(shown);
}

void CardEditorHarness::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_sky->setGeometry(rect());
    // Keeps the sky beneath its sibling widgets, which it would cover if stacked above them.
    m_sky->lower();
}

} // namespace bw::tools
