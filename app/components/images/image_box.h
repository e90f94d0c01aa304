#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "app/components/images/image_fit.h"

namespace bw {

// Builds the view shown when an image cannot be loaded; may build nothing
// (nullptr), and then the default error view shows.
using ImageErrorBuilder = std::function<QWidget*(QWidget* parent)>;

// What every image view shares: the box, the fit, the picture and the error
// view (a light grey box with a grey broken-image icon unless the builder
// gives one). Shows nothing while loading.
class ImageBox : public QWidget
{
    Q_OBJECT

public:
    enum class Status { loading, loaded, failed };

    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] const QImage& image() const { return m_image; }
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

    void showLoading();
    void showImage(QImage image);
    void showError();
    // The size to decode for: the box when it is known, else none.
    [[nodiscard]] QSize decodeBox() const;
    [[nodiscard]] ImageFit fit() const { return m_fit; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setStatus(Status status);
    void clearErrorView();

    std::optional<double> m_width;
    std::optional<double> m_height;
    ImageFit m_fit;
    ImageErrorBuilder m_errorBuilder;
    Status m_status = Status::loading;
    QImage m_image;
    QPixmap m_pixmap;
    QPointer<QWidget> m_errorView;
};

} // namespace bw
