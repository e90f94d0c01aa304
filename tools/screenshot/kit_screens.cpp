/*
 * Shows the basic look of the interface on one screen: the sky, a glass card with the icons and a
 * context menu over them. The build step stacks a hand-painted card and a label on the sky at
 * fixed positions, and the settle step opens the menu through the overlay host once the window is
 * up.
 */
#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/components/desktop_space_background.h"
#include "app/components/glass_border_painter.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"
#include "tools/screenshot/screenshot_screens.h"

namespace bw::tools {

namespace {

// A sample of the kit: the sky, a glass card with every icon, a menu.
class KitSample final : public QWidget
{
public:
    explicit KitSample(QWidget* parent)
        : QWidget(parent)
    {
        // Created before the card, which is added later as a sibling and therefore lies above the
        // sky.
        m_sky = new DesktopSpaceBackground({}, this);
    }

protected:
    void resizeEvent(QResizeEvent*) override { m_sky->setGeometry(rect()); }

private:
    DesktopSpaceBackground* m_sky;
};

class KitCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 24, 24);
        QLinearGradient fill(0, 0, 0, height());
        // The first byte is the alpha value: 0x8C is 140 at the top and 0xB3 is 179 at the bottom,
        // so more of the sky shows through the upper part.
        fill.setColorAt(0, QColor::fromRgba(0x8C1E2952));
        fill.setColorAt(1, QColor::fromRgba(0xB30A0F24));
        p.fillPath(path, fill);
        // Every icon, in rows as the card's width allows.
        const int perRow = std::max(1, (width() - 48) / 36);
        // Relies on rename being the last icon; one declared after it would not be drawn. At a
        // card width of 700 a row holds (700 - 48) / 36 = 18 icons, so number 18 starts the second
        // row at x 24, y 60. The lower limit of 1 keeps a very narrow card from dividing by zero.
        for (int i = 0; i <= int(AppIcon::rename); ++i)
            AppIcons::paint(p, AppIcon(i), QRectF(24 + (i % perRow) * 36, 24 + (i / perRow) * 36, 24, 24),
                            QColor(0xe8, 0xec, 0xf5));
        // Painted last, so that the border lies over the fill, with the same corner radius of 24.
        GlassBorderPainter{24, GlassBorderPainter::defaultColors()}.paint(p, size());
    }
};

} // namespace

std::vector<ScreenshotScreen> kitScreens()
{
    return {
        {QStringLiteral("kit"), QStringLiteral("the sky, a glass card with every icon, a context menu"),
         [](platform::ProviderScope&, QWidget* window) -> QWidget* {
             auto* sample = new KitSample(window);
             auto* card = new KitCard(sample);
             card->setGeometry(60, 60, 700, 200);
             // The text contains tags, so the picture shows whether the label prints them as they
             // are.
             auto* label = new platform::PlainLabel(QStringLiteral("<b>纯文本</b> 标签"), card);
             label->setStyleSheet(QStringLiteral("color: white; font-size: 16px; background: transparent;"));
             label->move(24, 150);
             return sample;
         },
         [](QWidget* screen) {
             platform::OverlayHost::of(screen).showMenu(
                 QPoint(80, 300),
                 {platform::MenuEntry::header(QStringLiteral("一个很长很长的用户名称会被截断显示")),
                  platform::MenuEntry::divider(),
                  platform::MenuEntry::item(QStringLiteral("sync"), QStringLiteral("手动同步")),
                  platform::MenuEntry::item(QStringLiteral("logout"), QStringLiteral("退出登录"))},
                 {}, 200);
         }},
    };
}

} // namespace bw::tools
