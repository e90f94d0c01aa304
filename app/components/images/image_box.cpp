/*
 * Shows one picture as loading, loaded or failed, and keeps its decoded pixels matched to the
 * widget's size. A subclass such as CachedImage drives it through showLoading(), showImage() and
 * showError(), which drop the former picture before setting the new status. decodeThen() reads and
 * decodes on the decode pool and passes the outcome to a callback; decodeForShownSize() uses it
 * after a new picture or a resize. Layout and fitting go by the source size, so exchanging the
 * decoded pixels does not move the picture.
 */
#include "app/components/images/image_box.h"

#include <cmath>
#include <cstdlib>

#include <QPainter>
#include <QPainterPath>

#include "platform/state/run_then.h"
#include "platform/ui/retire_widget.h"

namespace bw {

namespace {

constexpr QSize defaultBox(120, 90);
const QColor errorBackground(0xEE, 0xEE, 0xEE);
const QColor errorIcon(0x9E, 0x9E, 0x9E);

// A picture frame with a crack through it.
void paintBrokenImage(QPainter& p, const QRectF& box)
{
    // A 120 x 90 box gives side 30 and a frame of 30 x 24; the clamp keeps the icon between 16 and
    // 48 wide.
    const qreal side = std::clamp(std::min(box.width(), box.height()) / 3.0, 16.0, 48.0);
    QRectF frame(0, 0, side, side * 0.8);
    frame.moveCenter(box.center());
    QPen pen(errorIcon, std::max(1.5, side / 14.0));
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, side / 10.0, side / 10.0);
    p.setBrush(errorIcon);
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.3, frame.top() + frame.height() * 0.32), side / 12.0,
                  side / 12.0);
    QPainterPath hills;
    hills.moveTo(frame.left() + frame.width() * 0.08, frame.bottom() - frame.height() * 0.12);
    hills.lineTo(frame.left() + frame.width() * 0.38, frame.top() + frame.height() * 0.55);
    hills.lineTo(frame.left() + frame.width() * 0.55, frame.top() + frame.height() * 0.72);
    hills.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.45);
    hills.lineTo(frame.right() - frame.width() * 0.08, frame.bottom() - frame.height() * 0.12);
    hills.closeSubpath();
    p.drawPath(hills);
    // Drawn last and in the background colour, the crack looks like a gap through frame and hills;
    // it runs a pixel past both edges to cut the outline.
    QPen crack(errorBackground, std::max(2.0, side / 9.0));
    p.setPen(crack);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(frame.left() + frame.width() * 0.62, frame.top() - 1),
                              QPointF(frame.left() + frame.width() * 0.5, frame.top() + frame.height() * 0.4),
                              QPointF(frame.left() + frame.width() * 0.66, frame.top() + frame.height() * 0.6),
                              QPointF(frame.left() + frame.width() * 0.52, frame.bottom() + 1)}));
}

} // namespace

ImageBox::ImageBox(std::optional<double> width, std::optional<double> height, ImageFit fit,
                   ImageErrorBuilder errorBuilder, QWidget* parent)
    : QWidget(parent)
    , m_width(width)
    , m_height(height)
    , m_fit(fit)
    , m_errorBuilder(std::move(errorBuilder))
{
    if (m_width)
        setFixedWidth(static_cast<int>(std::lround(*m_width)));
    if (m_height)
        setFixedHeight(static_cast<int>(std::lround(*m_height)));
}

QSize ImageBox::sizeHint() const
{
    const QSize natural = m_sourceSize.isEmpty() ? defaultBox : m_sourceSize;
    // A fixed side wins over the natural one: width 300 without a height, for a 4032 x 3024
    // source, gives 300 x 225.
    const int w = m_width ? static_cast<int>(std::lround(*m_width)) : natural.width();
    return QSize(w, m_height ? static_cast<int>(std::lround(*m_height)) : heightForWidth(w));
}

bool ImageBox::hasHeightForWidth() const
{
    return !m_height.has_value();
}

int ImageBox::heightForWidth(int width) const
{
    if (m_height)
        return static_cast<int>(std::lround(*m_height));
    // Multiplying first matters in integers: 90 * 200 / 120 is 150, whereas 90 / 120 would be 0.
    if (m_sourceSize.isEmpty())
        return defaultBox.height() * width / defaultBox.width();
    return static_cast<int>(std::lround(static_cast<double>(width) * m_sourceSize.height() / m_sourceSize.width()));
}

void ImageBox::setStatus(Status status)
{
    // Callers set the status last, so listeners find the picture fields already updated; one
    // picture replacing another while loaded emits nothing.
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void ImageBox::clearErrorView()
{
    platform::retireWidget(m_errorView);
    m_errorView = nullptr;
}

void ImageBox::dropPicture()
{
    // The new number makes a decode still under way stale. Its callback returns before touching
    // any field, which is why m_redecoding can be reset here without waiting for it.
    ++m_picture;
    m_image = QImage();
    m_pixmap = QPixmap();
    m_sourceSize = QSize();
    m_source = {};
    m_redecodedFor = QSize();
    m_redecoding = false;
}

void ImageBox::showLoading()
{
    clearErrorView();
    dropPicture();
    update();
    setStatus(Status::loading);
}

void ImageBox::showImage(DecodedImage image, ByteSource source)
{
    clearErrorView();
    dropPicture();
    m_image = std::move(image.image);
    m_pixmap = QPixmap::fromImage(m_image);
    m_sourceSize = image.sourceSize;
    m_source = std::move(source);
    // The size hint and the height for a width depend on m_sourceSize, so the layout has to ask
    // again.
    updateGeometry();
    update();
    setStatus(Status::loaded);
    // Must follow setStatus(): it returns at once unless the status is loaded.
    decodeForShownSize();
}

void ImageBox::showError()
{
    dropPicture();
    // A repeated failure keeps the view already built. Without a builder, or when it returns null,
    // paintEvent() draws the broken picture instead.
    if (!m_errorView && m_errorBuilder) {
        m_errorView = m_errorBuilder(this);
        if (m_errorView) {
            m_errorView->setParent(this);
            m_errorView->setGeometry(rect());
            // setParent() hides a widget, so it has to be shown again.
            m_errorView->show();
        }
    }
    update();
    setStatus(Status::failed);
}

DecodeTarget ImageBox::decodeTarget() const
{
    const auto side = [](std::optional<double> fixed) {
        return fixed ? static_cast<int>(std::lround(*fixed)) : unboundedSide;
    };
    QSize box(side(m_width), side(m_height));
    // Before layout the widget's own width says little, so the parent's width bounds a free width;
    // a free height stays unbounded.
    if (!m_width && parentWidget() && parentWidget()->width() > 0)
        box.setWidth(parentWidget()->width());
    return {box, m_fit, devicePixelRatioF()};
}

void ImageBox::decodeThen(ByteSource source, const DecodeTarget& target, OnDecoded done)
{
    // Success and failure callbacks both need done, so they share it; moving it into one would
    // leave the other empty. Missing bytes, unreadable bytes and exceptions all reach it as no
    // picture.
    auto shared = std::make_shared<OnDecoded>(std::move(done));
    platform::runThen(
        this,
        [source = std::move(source), target]() -> std::optional<DecodedImage> {
            const std::optional<QByteArray> bytes = source();
            return bytes ? decodeImage(*bytes, target) : std::nullopt;
        },
        [shared](std::optional<DecodedImage> image) { (*shared)(std::move(image)); },
        // Shown as a picture that cannot be read.
        [shared](const AppException&) { (*shared)(std::nullopt); }, &imageDecodePool());
}

// Scaling a picture larger than its box on every paint took frames (a photo
// 4032 pixels wide: 8 to 12 ms a paint), and a smaller one blurs: the picture
// is decoded again for the size shown. One decode at a time; the last size wins.
void ImageBox::decodeForShownSize()
{
    if (m_status != Status::loaded || !m_source || m_redecoding || size().isEmpty())
        return;
    const DecodeTarget target{size(), m_fit, devicePixelRatioF()};
    const QSize wanted = decodedSizeFor(m_sourceSize, target);
    // A difference of one pixel per side is accepted: 600 x 450 held for 601 x 450 wanted starts
    // no decode.
    const bool close = std::abs(wanted.width() - m_image.width()) <= 1
        && std::abs(wanted.height() - m_image.height()) <= 1;
    // The callback below calls this method again, so a decode that failed or came out at another
    // size would repeat endlessly if the size last asked for were not remembered.
    if (close || wanted == m_redecodedFor)
        return;
    m_redecodedFor = wanted;
    m_redecoding = true;
    const quint64 picture = m_picture;
    decodeThen(m_source, target, [this, picture](std::optional<DecodedImage> image) {
        // m_redecoding may by now belong to the next picture's decode, so it is left alone.
        if (picture != m_picture)
            return;
        m_redecoding = false;
        if (image) {
            m_image = std::move(image->image);
            m_pixmap = QPixmap::fromImage(m_image);
            update();
        }
        // Resizes during a decode are turned away by m_redecoding and caught up here: going from
        // 300 to 500 to 800 wide while the first runs decodes for 300, then 800.
        decodeForShownSize(); // the size may have changed meanwhile
    });
}

void ImageBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF box = rect();
    if (m_status == Status::failed) {
        if (m_errorView)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(box, errorBackground);
        paintBrokenImage(p, box);
        return;
    }
    if (m_pixmap.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(box);
    // The whole pixmap is stretched into a rectangle worked out from the source size, whatever
    // resolution it was decoded at.
    p.drawPixmap(fittedImageRect(m_sourceSize, box, m_fit), m_pixmap, QRectF(m_pixmap.rect()));
}

void ImageBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the error view, so it is resized by hand.
    if (m_errorView)
        m_errorView->setGeometry(rect());
    decodeForShownSize();
}

} // namespace bw
