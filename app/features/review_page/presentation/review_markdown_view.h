#pragma once

#include <memory>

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
// Set on a block whose paragraph goes on in the next block: a very long
// paragraph is written as several, each short enough to lay out alone.
inline constexpr int continuedBlockProperty = QTextFormat::UserProperty + 3;

struct MarkdownRun;

// One run of rendered text between images. The run is kept as blocks of
// formatted text and cut into pieces; a piece becomes a document and is laid
// out only when it is first drawn, and until then its height is estimated
// from its text, so a long card costs what is shown, not all of it.
class MarkdownTextBlock final : public QWidget
{
    Q_OBJECT
public:
    MarkdownTextBlock(std::unique_ptr<MarkdownRun> run, QWidget* parent);
    ~MarkdownTextBlock() override;

    // Every piece's document, in order; builds those not built yet.
    [[nodiscard]] QList<QTextDocument*> documents() const;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QTextDocument* pieceDocument(std::size_t piece) const;
    [[nodiscard]] int pieceHeight(std::size_t piece, int width) const;
    void keepPlaceAfterGrowthAbove(int growth);

    std::unique_ptr<MarkdownRun> m_run;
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
