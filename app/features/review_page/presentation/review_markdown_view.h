#pragma once

#include <QList>
#include <QString>
#include <QTextDocument>
#include <QTextFormat>
#include <QWidget>

#include "app/features/notes/domain/note_card.h"

namespace bw {

class ImageBox;

inline constexpr int imageFailureHeight = 72;
inline constexpr int imageRadius = 8;

// One run of rendered text between images: a read-only document, drawn as
// high as its content.
class MarkdownTextBlock final : public QWidget
{
    Q_OBJECT
public:
    explicit MarkdownTextBlock(QWidget* parent = nullptr);

    [[nodiscard]] QTextDocument* document() const { return m_document; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setLayoutWidth(int width) const;

    QTextDocument* m_document;
};

// One card's rendered Markdown, built from the parser's tree by our own
// builder (never through HTML): raw HTML, formulas and underline marks are
// shown as written, a single line break joins the lines of a paragraph.
// Images sit between the text runs, loaded by the shared image views (the
// network cache, inline data and local files), fitted and rounded; one that
// cannot be shown leaves the failure box. Nothing reacts to the pointer.
class MarkdownDark final : public QWidget
{
    Q_OBJECT
public:
    explicit MarkdownDark(const QString& markdown, QWidget* parent = nullptr);

    [[nodiscard]] QList<QTextDocument*> documents() const;
    [[nodiscard]] QList<ImageBox*> images() const;
};

// The cards in one column, supplements captioned, AI cards tagged; the
// empty text in grey when there are none.
[[nodiscard]] QWidget* buildMarkdownColumn(const QList<NoteCard>& cards, const QString& emptyText,
                                           QWidget* parent = nullptr);

} // namespace bw
