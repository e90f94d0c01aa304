/*
 * Shows one picture with its loading row, its error box and, when editable, two drag strips at its
 * sides. The shown width is the stored width minus the distance of the running drag, so a drag
 * changes only that distance until its end stores the result and reports it. A status change of
 * the picture, a new source, a resize or a drag step lays the children out again and, where the
 * wanted size may differ, tells the parent layout. The strips only forward pointer positions; the
 * picture widget holds all the drag state.
 */
#include "app/components/editor/cached_resizable_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "app/components/images/image_box.h"
#include "app/components/images/image_view.h"
#include "app/components/spinner.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int loadingHeight = 150;
constexpr int errorHeight = 100;
constexpr int handleWidth = 5;
constexpr int handleInset = 5;
constexpr int handleBarHeight = 40;

// The box shown when the picture cannot be loaded.
class ImageErrorView final : public QWidget
{
public:
    explicit ImageErrorView(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixel puts the 1 px outline on whole pixels, and 8 px stay free above and
        // below: at a height of 100 the box runs from 8.5 to 91.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 8.5, -0.5, -8.5);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(QColor(0xCB, 0xD5, 0xE1));
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, u"Could not load the image"_s);
    }
};

} // namespace

// A strip over one edge of the picture; shows its bar while the picture is hovered.
class CachedResizableImage::ResizeHandle final : public QWidget
{
public:
    ResizeHandle(CachedResizableImage& owner, Handle side)
        : QWidget(&owner)
        , m_owner(owner)
        , m_side(side)
    {
        setCursor(Qt::SizeHorCursor);
        setObjectName(side == Handle::left ? u"leftHandle"_s : u"rightHandle"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_owner.isHovered())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bar is centred and shrinks with a low picture: at a height of 200 it is 40 tall and
        // starts at 80, at a height of 20 it fills the strip.
        const qreal barHeight = std::min<qreal>(handleBarHeight, height());
        const QRectF bar(0.5, (height() - barHeight) / 2 + 0.5, width() - 1, barHeight - 1);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(QColor(0, 0, 0, 128));
        painter.drawRoundedRect(bar, 5, 5);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Global positions are needed because the strip itself moves while the picture is resized,
        // so a local x would shift under a resting pointer.
        m_owner.beginResize(m_side, event->globalPosition().x());
        // Accepting keeps the press from going on to the picture, which would report it as
        // pressed.
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_owner.updateResize(event->globalPosition().x());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_owner.endResize();
    }

private:
    CachedResizableImage& m_owner;
    Handle m_side;
};

CachedResizableImage::CachedResizableImage(QString url, double width, std::optional<double> height,
                                           ImageAlign alignment, bool editable, std::function<void(double)> onResize,
                                           QWidget* parent)
    : QWidget(parent)
    , m_url(std::move(url))
    , m_height(height)
    , m_alignment(alignment)
    , m_editable(editable)
    , m_onResize(std::move(onResize))
    , m_imageWidth(std::max(minimumWidth, width))
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    m_loading = new QWidget(this);
    auto* row = new QHBoxLayout(m_loading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch();
    auto* spinner = new Spinner(18, QColor(0x93, 0xC5, 0xFD), m_loading);
    spinner->setSpinning(true);
    row->addWidget(spinner);
    auto* text = new QLabel(u"Loading"_s, m_loading);
    text->setObjectName(u"loadingText"_s);
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, QColor(0xCB, 0xD5, 0xE1));
    text->setPalette(colours);
    row->addWidget(text);
    row->addStretch();

    if (m_editable) {
        // Without editing both pointers stay null, which placeChildren and setHovered allow for.
        // The strips and the loading row must exist before buildImage, since that already places
        // them.
        m_left = new ResizeHandle(*this, Handle::left);
        m_right = new ResizeHandle(*this, Handle::right);
    }
    buildImage();
}

QWidget* CachedResizableImage::handle(Handle side) const
{
    return side == Handle::left ? static_cast<QWidget*>(m_left) : static_cast<QWidget*>(m_right);
}

void CachedResizableImage::setUrl(const QString& url)
{
    if (url == m_url)
        return;
    m_url = url;
    buildImage();
}

void CachedResizableImage::buildImage()
{
    // Deleting the old view also clears the QPointer, so no code can reach it while the new one is
    // made.
    delete m_image;
    m_image = createImageView(
        m_url, std::nullopt, m_height, ImageFit::contain, [](QWidget* parent) { return new ImageErrorView(parent); },
        this);
    // The wanted height differs between loading, failed and loaded, so each status change needs a
    // new layout inside and outside.
    connect(m_image, &ImageBox::statusChanged, this, [this] {
        placeChildren();
        updateGeometry();
    });
    // The picture goes to the bottom, under the loading row and the strips, which were created
    // before it.
    m_image->lower();
    m_image->show();
    placeChildren();
    updateGeometry();
}

double CachedResizableImage::shownWidth() const
{
    // Clamping here leaves the drag distance itself unlimited: with a width of 100 and a distance
    // of 90 the result is 30, and the pointer has to come back past that point before the picture
    // grows again.
    return std::max(minimumWidth, m_imageWidth - m_moveDistance);
}

QSize CachedResizableImage::sizeHint() const
{
    const int w = static_cast<int>(std::lround(shownWidth()));
    if (!m_image || m_image->status() == ImageBox::Status::loading)
        return {w, m_height ? static_cast<int>(std::lround(*m_height)) : loadingHeight};
    // The error box keeps the stored width and ignores a drag distance.
    if (m_image->status() == ImageBox::Status::failed)
        return {static_cast<int>(std::lround(m_imageWidth)), errorHeight};
    return {w, m_image->heightForWidth(w)};
}

bool CachedResizableImage::hasHeightForWidth() const
{
    return m_image && m_image->status() == ImageBox::Status::loaded;
}

int CachedResizableImage::heightForWidth(int width) const
{
    return hasHeightForWidth() ? m_image->heightForWidth(width) : sizeHint().height();
}

bool CachedResizableImage::acceptAttributes(const Block& attributes)
{
    // False means that this view cannot show the block. Only a changed width is taken over in
    // place.
    if (attributes.url != m_url || attributes.align != m_alignment || attributes.height != m_height)
        return false;
    const double width = std::max(minimumWidth, attributes.width.value_or(window()->width()));
    // A width arriving in the middle of a drag is not applied, as it would move the base the drag
    // is measured from. The view still counts as fitting the block.
    if (width != m_imageWidth && m_moveDistance == 0) {
        m_imageWidth = width;
        placeChildren();
        updateGeometry();
    }
    return true;
}

void CachedResizableImage::beginResize(Handle side, double x)
{
    m_dragging = side;
    m_dragStart = x;
    m_moveDistance = 0;
}

void CachedResizableImage::updateResize(double x)
{
    double delta = x - m_dragStart;
    if (m_alignment == ImageAlign::center)
        delta *= 2; // a centred picture grows on both sides
    // A positive distance makes the picture narrower, so the right handle needs the opposite sign.
    // From 400, pulling the right handle 20 px to the right gives 420, or 440 when centred;
    // pulling the left handle the same way gives 380, or 360 when centred.
    m_moveDistance = m_dragging == Handle::left ? delta : -delta;
    placeChildren();
    updateGeometry();
}

void CachedResizableImage::endResize()
{
    // The shown width has to be read before the distance is cleared, or the drag would be lost.
    m_imageWidth = shownWidth();
    m_dragStart = 0;
    m_moveDistance = 0;
    placeChildren();
    updateGeometry();
    // Called last, with the drag already closed, so a block update coming back through
    // acceptAttributes finds the same width and changes nothing. It also runs for a click on a
    // handle without movement, with the unchanged width.
    if (m_onResize)
        m_onResize(m_imageWidth);
}

void CachedResizableImage::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    // The strips read the hover flag in their own paintEvent, so they have to be repainted when it
    // changes.
    if (m_left)
        m_left->update();
    if (m_right)
        m_right->update();
}

void CachedResizableImage::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void CachedResizableImage::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void CachedResizableImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        emit pressed();
        event->accept();
    }
}

void CachedResizableImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void CachedResizableImage::placeChildren()
{
    const QRect box = rect();
    const bool loading = m_image && m_image->status() == ImageBox::Status::loading;
    m_loading->setVisible(loading);
    m_loading->setGeometry(box);
    if (m_image)
        m_image->setGeometry(box);
    const bool handles = m_image && m_image->status() == ImageBox::Status::loaded;
    for (ResizeHandle* strip : {m_left, m_right}) {
        if (!strip)
            continue;
        // In a 400 px wide picture the strips start at 5 and at 390, each 5 px from its edge.
        const int x = strip == m_left ? handleInset : box.width() - handleInset - handleWidth;
        strip->setGeometry(x, 0, handleWidth, box.height());
        // There is nothing to resize until a picture has loaded, so the strips stay hidden while
        // loading and after a failure.
        strip->setVisible(handles);
        strip->raise();
    }
}

} // namespace bw
