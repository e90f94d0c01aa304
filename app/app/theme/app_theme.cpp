/*
 * Gives the application its dark look. applyTo installs a proxy style first, then the palette and
 * style sheet of a theme built once on first use, and last the focus ring. While Qt polishes
 * widgets, the style hangs one shared event filter on sliders and spin fields, and that filter
 * sends their unfocused wheel events on to the scrolling page around them.
 */
#include "app/app/theme/app_theme.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QProxyStyle>
#include <QScrollBar>
#include <QWheelEvent>

#include "platform/ui/focus_ring.h"

namespace bw {

namespace {

// A slider or spin field inside a scrolling page changes its value on the
// wheel only while it has the keyboard focus; otherwise the wheel scrolls the
// page, so that a value the pointer merely passes over stays as it was.
class WheelGuard final : public QObject
{
public:
    // Scroll bars are sliders to Qt as well, but the wheel over one is meant to scroll, so they
    // are left out.
    static bool guards(const QWidget* w)
    {
        return (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w))
            || qobject_cast<const QAbstractSpinBox*>(w);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        // False lets the field handle the wheel itself: here because it has the focus, further
        // down because no scrolling page surrounds it.
        if (!w || w->hasFocus())
            return false;
        QAbstractScrollArea* area = enclosingScrollArea(w);
        if (!area)
            return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* viewport = area->viewport();
        // The position is remapped because the viewport has its own origin; deltas and phase pass
        // on unchanged, so the page scrolls as if the wheel had turned over it directly.
        QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport, &forwarded);
        // Swallows the original even when the page can scroll no further, so the value still does
        // not change.
        return true;
    }

private:
    static QAbstractScrollArea* enclosingScrollArea(QWidget* w)
    {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(p);
            // An area's own scroll bars are its descendants too but lie outside the viewport, so
            // only widgets within the scrolled content match; of nested areas the innermost wins.
            if (area && area->viewport()->isAncestorOf(w))
                return area;
        }
        return nullptr;
    }
};

class GlassStyle final : public QProxyStyle
{
public:
    explicit GlassStyle(int toolTipDelayMs)
        : m_toolTipDelayMs(toolTipDelayMs)
    {
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return m_toolTipDelayMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (WheelGuard::guards(widget)) {
            // Not WheelFocus: the wheel alone must not hand a field the focus.
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            // One filter serves every guarded widget. Qt moves a filter that is installed again,
            // so a second polish does not forward a wheel twice.
            widget->installEventFilter(&m_wheelGuard);
        }
    }
    void unpolish(QWidget* widget) override
    {
        // Removing a filter that was never installed does nothing, so guards need not be asked
        // again.
        widget->removeEventFilter(&m_wheelGuard);
        QProxyStyle::unpolish(widget);
    }
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

private:
    int m_toolTipDelayMs;
    WheelGuard m_wheelGuard;
};

AppTheme buildGlassDark()
{
    AppTheme theme;
    theme.accent = QColor(0x4c, 0x8d, 0xff);
    theme.outline = QColor(255, 255, 255, 40);
    const QColor text(0xe8, 0xec, 0xf5);
    const QColor surface(0x1a, 0x1f, 0x33);

    QPalette& p = theme.palette;
    p.setColor(QPalette::Window, QColor(0x0f, 0x12, 0x20));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, surface);
    p.setColor(QPalette::AlternateBase, surface.lighter(115));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, theme.accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, surface);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    // Must follow the calls without a group, which set every group: placed earlier, these two
    // would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 90));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 90));

    // The sheet spells out theme colours again: #4c8dff and rgba(76,141,255,...) are the accent,
    // #e8ecf5 the text and #1a1f33 the surface. Change them together.
    theme.styleSheet = QStringLiteral(
        "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox {"
        "  background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.16);"
        "  border-radius: 8px; padding: 6px 8px; color: #e8ecf5; }"
        "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QComboBox:focus {"
        "  border: 1px solid #4c8dff; }"
        "QDialog { background: #161a2b; border: 1px solid rgba(255,255,255,0.14); border-radius: 14px; }"
        "QMenu { background: #161a2b; border: 1px solid rgba(255,255,255,0.14); border-radius: 10px; padding: 4px; }"
        "QMenu::item { padding: 6px 18px; border-radius: 6px; }"
        "QMenu::item:selected { background: rgba(76,141,255,0.25); }"
        "QToolTip { background: #1a1f33; color: #e8ecf5; border: 1px solid rgba(255,255,255,0.14); }"
        "QPushButton[flat=\"true\"] { background: transparent; border: none; }");
    return theme;
}

} // namespace

const AppTheme& AppTheme::glassDarkTheme()
{
    static const AppTheme theme = buildGlassDark();
    return theme;
}

void AppTheme::applyTo(QApplication& app) const
{
    app.setStyle(new GlassStyle(toolTipWakeUpDelayMs)); // the application owns its style
    app.setPalette(palette);
    app.setStyleSheet(styleSheet);
    platform::FocusRing::install();
}

} // namespace bw
