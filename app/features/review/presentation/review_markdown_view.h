#pragma once

#include <memory>

#include <QImage>
#include <QList>
#include <QString>
#include <QTextDocument>
#include <QTextFormat>
#include <QWidget>

#include "app/features/notes/domain/note_card.h"

namespace bw {

// One image of a card text as the review shows it.
struct ReviewImage
{
    enum class State { loading, ready, failed };
    QString source;   // after the Markdown path decoding
    State state = State::loading;
    QImage image;
};

// Routes an image source: a network address waits for the image loader, a
// "data:" address and a local file are decoded at once (failed when they
// cannot be shown, or are not allowed: other hosts' shares, device paths,
// oversized files).
[[nodiscard]] ReviewImage loadReviewImage(const QString& markdownSource);

inline constexpr int imageFailureHeight = 72;
// The object type of images inside the rendered document.
inline constexpr int reviewImageObjectType = QTextFormat::UserObject + 1;

// Builds the read-only document of one card's Markdown from the parser's
// tree. Card text never becomes markup: raw HTML, formulas and underline
// marks are shown as written. Images become objects drawn from images.
void buildReviewDocument(const QString& markdown, QTextDocument& document, QList<ReviewImage>& images);

// One card's rendered Markdown, as high as its content; nothing on it reacts
// to the pointer.
class MarkdownDark final : public QWidget
{
    Q_OBJECT
public:
    explicit MarkdownDark(const QString& markdown, QWidget* parent = nullptr);
    ~MarkdownDark() override;

    [[nodiscard]] QTextDocument* document() const { return m_document; }
    [[nodiscard]] const QList<ReviewImage>& images() const { return *m_images; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTextDocument* m_document;
    std::shared_ptr<QList<ReviewImage>> m_images;
};

// The cards in one column, supplements captioned, AI cards tagged; the
// empty text in grey when there are none.
[[nodiscard]] QWidget* buildMarkdownColumn(const QList<NoteCard>& cards, const QString& emptyText,
                                           QWidget* parent = nullptr);

} // namespace bw
