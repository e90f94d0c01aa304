#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "app/components/images/image_decoding.h"
#include "app/components/images/image_fit.h"

namespace bw {

// Builds the view shown when an image cannot be loaded; may build nothing
// (nullptr), and then the default error view shows.
using ImageErrorBuilder = std::function<QWidget*(QWidget* parent)>;

// What every image view shares: the box, the fit, the picture and the error
// view (a light grey box with a grey broken-image icon unless the builder
// gives one). Shows nothing while loading. The picture is decoded at the size
// it is shown (in device pixels), and again, from its bytes read once more,
// when it is shown at another size.
class ImageBox : public QWidget
{
    Q_OBJECT

public:
    enum class Status { loading, loaded, failed };

    [[nodiscard]] Status status() const { return m_status; }
    // As decoded for the size shown.
    [[nodiscard]] const QImage& image() const { return m_image; }
    // The picture's own size, upright; none until loaded. Its natural size
    // in logical pixels.
    [[nodiscard]] QSize sourceSize() const { return m_sourceSize; }
    // The builder's view while failed, else nullptr.
    [[nodiscard]] QWidget* errorView() const { return m_errorView; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

signals:
    void statusChanged(bw::ImageBox::Status status);

protected:
    ImageBox(std::optional<double> width, std::optional<double> height, ImageFit fit, ImageErrorBuilder errorBuilder,
             QWidget* parent);

    // Reads the picture's bytes; runs on a decode worker. None: nothing to show.
    using ByteSource = std::function<std::optional<QByteArray>()>;
    using OnDecoded = std::function<void(std::optional<DecodedImage>)>;

    void showLoading();
    // source reads the same picture again for a decode at another size
    // (empty: the picture stays as decoded).
    void showImage(DecodedImage image, ByteSource source);
    void showError();
    // What the first decode is for: the box, or the parent's width for a
    // view without a width of its own (it is never shown wider).
    [[nodiscard]] DecodeTarget decodeTarget() const;
    // Reads and decodes on the decode workers, then calls done on this
    // thread, unless this view has gone.
    void decodeThen(ByteSource source, const DecodeTarget& target, OnDecoded done);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setStatus(Status status);
    void clearErrorView();
    void dropPicture();
    void decodeForShownSize();

    std::optional<double> m_width;
    std::optional<double> m_height;
    ImageFit m_fit;
    ImageErrorBuilder m_errorBuilder;
    Status m_status = Status::loading;
    QImage m_image;
    QPixmap m_pixmap;
    QSize m_sourceSize;
    ByteSource m_source;
    QSize m_redecodedFor; // the last size asked of a decode again
    bool m_redecoding = false;
    quint64 m_picture = 0; // a decode for an earlier picture is dropped
    QPointer<QWidget> m_errorView;
};

} // namespace bw
