#include "app/utils/toast/toast_widget.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr double boxVerticalFraction = 0.375; // alignment -0.25 on a -1..1 axis
constexpr int spinnerStepMs = 80;
constexpr int spinnerStepDegrees = 30;

// The glyph above the message: check-mark, error mark, "i" or spinner.
class ToastIcon final : public QWidget
{
public:
    ToastIcon(const QString& kind, QWidget* parent)
        : QWidget(parent)
        , m_kind(kind)
    {
        setObjectName(u"toastIcon"_s);
        setFixedSize(ToastWidget::iconSize, ToastWidget::iconSize);
        if (m_kind == u"loading"_s) {
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] {
                m_angle = (m_angle + spinnerStepDegrees) % 360;
                update();
            });
            timer->start(spinnerStepMs);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        QPen pen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        if (m_kind == u"loading"_s) {
            p.drawArc(r, -m_angle * 16, 270 * 16);
            return;
        }
        p.drawEllipse(r);
        const QPointF c = r.center();
        const double u = r.width() / 4;
        if (m_kind == u"info"_s) {
            p.drawLine(QPointF(c.x(), c.y() - u * 0.1), QPointF(c.x(), c.y() + u * 0.9));
            p.drawPoint(QPointF(c.x(), c.y() - u * 0.75));
        } else if (m_kind == u"success"_s) {
            QPainterPath check;
            check.moveTo(c.x() - u, c.y());
            check.lineTo(c.x() - u / 4, c.y() + u * 0.75);
            check.lineTo(c.x() + u, c.y() - u * 0.6);
            p.drawPath(check);
        } else {
            p.drawLine(QPointF(c.x() - u * 0.7, c.y() - u * 0.7), QPointF(c.x() + u * 0.7, c.y() + u * 0.7));
            p.drawLine(QPointF(c.x() + u * 0.7, c.y() - u * 0.7), QPointF(c.x() - u * 0.7, c.y() + u * 0.7));
        }
    }

private:
    QString m_kind;
    int m_angle = 0;
};

} // namespace

ToastWidget::ToastWidget(const QString& message, const QString& icon, bool mask, QWidget* window)
    : QWidget(window)
    , m_icon(icon)
    , m_mask(mask)
    , m_box(new QFrame(this))
    , m_label(new QLabel(message, m_box))
{
    setObjectName(u"toast"_s);
    setAttribute(Qt::WA_NoSystemBackground);
    m_box->setObjectName(u"toastBox"_s);
    // Opaque: a message over the page's own text must read on its own.
    m_box->setStyleSheet(u"#toastBox { background: rgb(30, 30, 30); border: 1px solid rgb(70, 70, 70);"
                         " border-radius: 10px; }"_s);
    auto* layout = new QVBoxLayout(m_box);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(0);
    const bool knownGlyph = icon == u"success"_s || icon == u"error"_s || icon == u"info"_s || icon == u"loading"_s;
    if (knownGlyph)
        layout->addWidget(new ToastIcon(icon, m_box), 0, Qt::AlignHCenter);
    // "none" has neither icon nor gap; an unknown kind keeps the gap.
    if (icon != u"none"_s)
        layout->addSpacing(iconGap);
    // Messages may carry text from the service: never markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    QFont font = m_label->font();
    font.setPixelSize(fontPixelSize);
    m_label->setFont(font);
    m_label->setStyleSheet(u"color: white; background: transparent;"_s);
    layout->addWidget(m_label);
    // The text is measured in the font it is drawn with, which a style sheet
    // may set only when the label is polished.
    m_label->installEventFilter(this);
    if (icon == u"error"_s) {
        // An error stays long; the user may close it sooner. It lies over
        // the box's padding, clear of the text.
        m_close = new QPushButton(u"×"_s, m_box);
        m_close->setObjectName(u"toastClose"_s);
        m_close->setFlat(true);
        m_close->setCursor(Qt::PointingHandCursor);
        m_close->setFocusPolicy(Qt::NoFocus);
        m_close->setFixedSize(closeSize, closeSize);
        m_close->setStyleSheet(u"QPushButton { color: rgb(160, 160, 160); background: transparent; border: none;"
                               " font-size: 14px; padding: 0; } QPushButton:hover { color: white; }"_s);
        connect(m_close, &QPushButton::clicked, this, &ToastWidget::expired);
    }
    if (window != nullptr) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    placeBox();
}

QString ToastWidget::message() const
{
    return m_label->text();
}

QRect ToastWidget::boxGeometry() const
{
    return m_box->geometry();
}

bool ToastWidget::hasIconView() const
{
    return m_box->findChild<QWidget*>(u"toastIcon"_s) != nullptr;
}

void ToastWidget::expireAfter(int durationMs)
{
    m_durationMs = durationMs;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &ToastWidget::expired);
    timer->start(durationMs);
}

bool ToastWidget::event(QEvent* event)
{
    // Shown, a widget has the whole of its rectangle painted again, and with
    // it every widget of the window beneath: unmasked, a toast shows only its box.
    if (event->type() == QEvent::UpdateLater && !m_mask) {
        update(m_box->geometry());
        return true;
    }
    return QWidget::event(event);
}

bool ToastWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == m_label && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        && !m_placing)
        QTimer::singleShot(0, this, [this] { placeBox(); });
    return QWidget::eventFilter(watched, event);
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    if (!m_mask)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, maskAlpha));
}

void ToastWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBox();
}

void ToastWidget::placeBox()
{
    m_placing = true;
    m_box->ensurePolished();
    m_label->ensurePolished();
    // A word-wrapping label hints a narrow width; the box takes the text's
    // own, in the label's polished font, plus all that stands around it: the
    // label's margins, the layout's and the box's frame.
    const QFontMetricsF metrics(m_label->font());
    double textWidth = 0;
    for (const QString& line : m_label->text().split(u'\n'))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const QMargins layoutMargins = m_box->layout()->contentsMargins();
    const QMargins labelMargins = m_label->contentsMargins();
    const int around = layoutMargins.left() + layoutMargins.right() + labelMargins.left() + labelMargins.right()
        + 2 * m_label->margin() + (m_box->width() - m_box->contentsRect().width());
    // One pixel more for a last glyph whose drawn edge rounds up.
    const int text = int(std::ceil(textWidth)) + 1;
    const int natural = std::max(text, hasIconView() ? iconSize : 0) + around;
    const int width = std::max(0, std::min(natural, this->width() - 2 * windowMargin));
    m_box->setFixedWidth(width);
    const int height = m_box->heightForWidth(width) > 0 ? m_box->heightForWidth(width) : m_box->sizeHint().height();
    m_box->setFixedHeight(height);
    const int x = (this->width() - width) / 2;
    const int y = int((this->height() - height) * boxVerticalFraction);
    m_box->move(x, y);
    if (m_close)
        m_close->move(width - closeSize - 4, 4);
    // Outside its box a toast takes no pointer input: clicks reach the page
    // beneath. A masked (loading) toast covers the window and holds it.
    if (m_mask)
        clearMask();
    else
        setMask(QRegion(m_box->geometry()));
    m_placing = false;
}

void ToastWidget::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}
void ToastWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A click on an error's box closes it, as its close button does.
    if (m_icon == u"error"_s && m_box->geometry().contains(event->position().toPoint()))
        emit expired();
}
void ToastWidget::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

} // namespace bw
