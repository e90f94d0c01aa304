/*
 * Paints and drives a column of four tiles with an account avatar at its foot. A tap on a tile
 * only reports its index through m_onSelect; the highlight and the edge bar move when
 * setSelectedIndex() is called. The avatar gets its account from refreshAccount(), at construction
 * and after changes of the auth state, and then either pushes the login route or opens a menu.
 * Tiles are stored twice: m_items by index for selection and badge, m_order by screen position for
 * the arrow keys.
 */
#include "app/features/shell/presentation/desktop_rail.h"

#include <algorithm>
#include <iterator>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/components/app_icons.h"
#include "app/components/colour_mix.h"
#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/open_edits.h"
#include "app/features/shell/presentation/shell_texts.h"
#include "app/features/sync/application/sync_providers.h"
#include "app/features/sync/application/sync_notifier.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/tool_tip.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

constexpr int tileSize = 52;
constexpr int tileInset = 6; // room for the badge beyond the tile's corner
constexpr int changeMs = 200;
constexpr int avatarSize = 40;
constexpr int menuShift = 56;
constexpr int menuMinWidth = 200;
const QColor accent = QColor::fromRgba(0xFF60A5FA);
const QColor muted = QColor::fromRgba(0xFF8B93A7);

struct Look
{
    QColor content; // icon and label
    QColor fill;
    QColor outline;
};

// Selection is tested before hover, so a selected tile looks the same with or without the pointer
// on it.
Look lookOf(bool selected, bool hovered)
{
    if (selected)
        return {accent, QColor(0x60, 0xa5, 0xfa, 36), QColor(0x60, 0xa5, 0xfa, 90)};
    if (hovered)
        return {Qt::white, QColor(255, 255, 255, 15), QColor(255, 255, 255, 0)};
    // The fill is white at alpha 0, so it differs from the hover fill in alpha alone and a fade
    // between them needs no change of hue.
    return {muted, QColor(255, 255, 255, 0), QColor(255, 255, 255, 0)};
}

// Auto-repeat is refused, so holding Return or Space down acts once and not at the keyboard's
// repeat rate.
bool isActivationKey(const QKeyEvent* event)
{
    const int key = event->key();
    return (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat();
}

} // namespace

// One rail entry: a 52 x 52 tile with a 20-px icon above an 11-px label.
class RailItem final : public QWidget
{
public:
    RailItem(int index, AppIcon icon, QString label, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_icon(icon)
        , m_label(std::move(label))
        , m_onTap(std::move(onTap))
    {
        setObjectName(u"railItem%1"_s.arg(index));
        // The margin is on the left, right and top only: 52 + 12 = 64 px wide, but 52 + 6 = 58 px
        // high.
        setFixedSize(tileSize + 2 * tileInset, tileSize + tileInset);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus); // a click leaves the keys with the page
        // Reads m_label, since the parameter label has already been moved from.
        setAccessibleName(m_label);
        // Both ends need real colours, because a default QColor is invalid and the first restyle()
        // blends from them.
        m_from = m_to = lookOf(false, false);
        m_change.setStartValue(0.0);
        m_change.setEndValue(1.0);
        connect(&m_change, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // An unchanged value returns early, so repeating the current selection does not restart the
    // fade.
    void setSelected(bool selected)
    {
        if (selected == m_selected)
            return;
        m_selected = selected;
        setProperty("isSelected", selected);
        restyle();
    }
    void setBadge(const QString& text)
    {
        setProperty("badgeText", text);
        // Must be set before badgeRect() is called, which measures m_badge to find the pill's
        // width.
        m_badge = text;
        setProperty("badgeRect", text.isEmpty() ? QRectF() : badgeRect());
        setProperty("iconRect", iconRect());
        update();
    }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QRect tile() const { return QRect(tileInset, tileInset, tileSize, tileSize); }

protected:
    void enterEvent(QEnterEvent*) override
    {
        m_hovered = true;
        restyle();
    }
    void leaveEvent(QEvent*) override
    {
        m_hovered = false;
        restyle();
    }
    // Acts on release and only inside the widget, so a press can be called off by dragging away
    // first.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (isActivationKey(event) && m_onTap) {
            m_onTap();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        // Outside a running fade the progress counts as 1, so m_to shows in full, also before the
        // first fade has started.
        const double t = m_change.state() == QAbstractAnimation::Running ? m_change.currentValue().toDouble() : 1.0;
        const Look look{mixColour(m_from.content, m_to.content, t), mixColour(m_from.fill, m_to.fill, t),
                        mixColour(m_from.outline, m_to.outline, t)};
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        // The half-pixel inset puts the 1-px outline on pixel centres; on whole coordinates
        // antialiasing would smear it over two pixels.
        plate.addRoundedRect(QRectF(tile()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(plate, look.fill);
        p.setPen(QPen(look.outline, 1));
        p.drawPath(plate);
        const QRect t2 = tile();
        AppIcons::paint(p, m_icon, iconRect(), look.content);
        QFont f = font();
        f.setPixelSize(11);
        // The weight switches at once while the colours are still fading.
        f.setBold(m_selected);
        p.setFont(f);
        p.setPen(look.content);
        // The icon ends 8 + 20 = 28 px below the tile's top, so the label begins 3 px under it.
        p.drawText(QRect(t2.left(), t2.top() + 31, t2.width(), 16), Qt::AlignHCenter | Qt::AlignTop, m_label);
        if (!m_badge.isEmpty())
            paintBadge(p);
    }

private:
    [[nodiscard]] QRectF iconRect() const
    {
        const QRect t = tile();
        // QRect::center() works on whole pixels: the tile runs from 6 to 57, so its centre is 31
        // and the icon spans x 21.5 to 41.5 and y 14 to 34.
        return {t.center().x() - 9.5, t.top() + 8.0, 20, 20};
    }
    [[nodiscard]] QFont badgeFont() const
    {
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        return f;
    }
    // Above the icon, however many digits: a pill as long as its text grows to
    // the left, so it must end where the icon begins.
    [[nodiscard]] QRectF badgeRect() const
    {
        // The pill starts at y 0, so taking the icon's top, 14 px, as its height makes it end
        // exactly there.
        const double h = iconRect().top();
        // Leaves 5 px on either side of the text, and is at least as wide as high, so a short
        // number gives a circle at the narrowest.
        const double w = std::max(h, QFontMetricsF(badgeFont()).horizontalAdvance(m_badge) + 10);
        // The right edge is held at the widget's own edge, x 64. The other candidate works out as
        // 57 - w + 8 = 65 - w, which would be cut off by 1 px. A 20-px pill thus spans 44 to 64, a
        // 30-px one 34 to 64.
        return {std::min(width() - w, tile().right() - w + 8), 0, w, h};
    }
    void paintBadge(QPainter& p)
    {
        const QRectF pill = badgeRect();
        QPainterPath path;
        path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.fillPath(path, QColor::fromRgba(0xFFEF4444));
        p.setFont(badgeFont());
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, m_badge);
    }
    // Starts a new fade from the colours now on screen, so a change halfway through does not jump.
    // If the pointer leaves when t is 0.5, the half-mixed hover look becomes m_from and the fade
    // back begins there. The progress must be read before stop(), after which it would count as 1,
    // and m_from must be mixed before m_to is replaced.
    void restyle()
    {
        const double t = m_change.state() == QAbstractAnimation::Running ? m_change.currentValue().toDouble() : 1.0;
        m_from = Look{mixColour(m_from.content, m_to.content, t), mixColour(m_from.fill, m_to.fill, t),
                      mixColour(m_from.outline, m_to.outline, t)};
        m_to = lookOf(m_selected, m_hovered);
        m_change.stop();
        m_change.setDuration(platform::AnimationScale::scaled(changeMs));
        m_change.start();
        update();
    }

    AppIcon m_icon;
    QString m_label;
    std::function<void()> m_onTap;
    QString m_badge;
    bool m_selected = false;
    bool m_hovered = false;
    // The two ends of the current fade; the colours on screen are their mix at the progress of
    // m_change.
    Look m_from, m_to;
    QVariantAnimation m_change;
};

RailAvatar::RailAvatar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"railAvatar"_s);
    setFixedSize(avatarSize, avatarSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The guest text matches the initial m_isGuest, which is true until setAccount() says
    // otherwise.
    platform::ToolTip::attach(this, shellText::guestToolTip, platform::ToolTip::defaultDelayMs);
}

void RailAvatar::setAccount(const QString& userName, bool isGuest)
{
    m_userName = userName;
    m_isGuest = isGuest;
    platform::ToolTip::setText(this, isGuest ? shellText::guestToolTip : userName);
    update();
}

QString RailAvatar::letter() const
{
    // The guest test comes first, so a guest shows the fixed letter whatever name was passed. The
    // empty test must precede at(0), which needs at least one character.
    if (m_isGuest)
        return shellText::guestLetter;
    if (m_userName.isEmpty())
        return u"?"_s;
    // A letter outside the basic plane is two UTF-16 units.
    return m_userName.left(m_userName.at(0).isHighSurrogate() ? 2 : 1);
}

void RailAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, width(), height());
    fill.setColorAt(0, QColor::fromRgba(0xFF3B82F6));
    fill.setColorAt(1, QColor::fromRgba(0xFF8B5CF6));
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    QFont f = font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, letter());
}

void RailAvatar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void RailAvatar::keyPressEvent(QKeyEvent* event)
{
    if (isActivationKey(event)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RailAvatar::activate()
{
    if (m_isGuest) {
        // Without a router around the avatar the tap does nothing.
        if (platform::Router* router = platform::RouterView::routerOf(this))
            router->push(u"/login"_s);
        return;
    }
    openMenu();
}

void RailAvatar::openMenu()
{
    QWidget* window = this->window();
    // The point is in window coordinates: level with the avatar's bottom edge and 56 px from its
    // left, so 16 px beyond its 40-px width.
    const QPoint below = mapTo(window, QPoint(menuShift, height()));
    // The menu and the sign-out steps answer later, when the avatar may have been deleted, so the
    // callbacks hold this guarded pointer and test it before use.
    QPointer<RailAvatar> self(this);
    platform::OverlayHost::of(this).showMenu(
        below,
        {platform::MenuEntry::header(m_userName), platform::MenuEntry::divider(),
         platform::MenuEntry::item(u"sync"_s, shellText::menuSync),
         platform::MenuEntry::item(u"logout"_s, shellText::menuLogout)},
        [self](std::optional<QString> key) {
            // No key means that no entry was chosen.
            if (!self || !key)
                return;
            platform::ProviderScope& scope = platform::ProviderScope::of(self);
            if (*key == u"sync"_s) {
                scope.read(syncProvider).smartSync();
            } else if (*key == u"logout"_s) {
                // Stored under this account while it is still the current
                // user; the user may go back to an edit that cannot be stored.
                // One sign-out at a time: a second click while the first
                // waits would make a second guest.
                if (self->m_signingOut)
                    return;
                self->m_signingOut = true;
                // Leaving the open edits comes first, and logout() is called only if the answer is
                // not stay.
                scope.read(openEditsProvider).leave(LeaveWay::signOut, [self](LeaveAnswer answer) {
                    if (!self)
                        return;
                    if (answer == LeaveAnswer::stay) {
                        // Released here so that the user can try again after dealing with the
                        // edit; otherwise later sign-out clicks would be ignored.
                        self->m_signingOut = false;
                        ToastUtils::showInfo(self, shellText::signOutHeldBack);
                        return;
                    }
                    platform::ProviderScope::of(self).read(authProvider).logout([self] {
                        if (!self)
                            return;
                        // Cleared before navigating and whether or not a router is found, so an
                        // avatar that lives on can sign out again.
                        self->m_signingOut = false;
                        if (platform::Router* router = platform::RouterView::routerOf(self))
                            router->go(u"/login"_s);
                    });
                });
            }
        },
        menuMinWidth);
}

DesktopRail::DesktopRail(int selectedIndex, std::function<void(int)> onSelect, qint64 overdueCount, QWidget* parent)
    : QWidget(parent)
    , m_selectedIndex(selectedIndex)
    , m_onSelect(std::move(onSelect))
    , m_avatar(new RailAvatar(this))
{
    setObjectName(u"desktopRail"_s);
    setFixedWidth(railWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(8);
    struct Entry
    {
        int index;
        AppIcon icon;
        QString label;
    };
    // Listed in screen order, while index is the number given to onSelect: the top tile has index
    // 1 and the second has 0.
    const Entry entries[] = {
        {1, AppIcon::review, u"复习"_s},
        {0, AppIcon::notes, u"笔记"_s},
        {2, AppIcon::statistics, u"统计"_s},
        {3, AppIcon::settings, u"设置"_s},
    };
    // Sized up front because the loop fills the slots out of order; the entries cover 0 to 3, so
    // no slot stays null.
    m_items.resize(4, nullptr);
    for (const Entry& e : entries) {
        // The callback copies the index, since entries ends with the constructor while the tile
        // lives on.
        auto* item = new RailItem(
            e.index, e.icon, e.label,
            [this, index = e.index] {
                if (m_onSelect)
                    m_onSelect(index);
            },
            this);
        m_items[size_t(e.index)] = item;
        m_order.push_back(item);
        column->addWidget(item, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_order.push_back(m_avatar);
    // Tab walks the entries from the top; the arrows move within the rail.
    for (size_t i = 0; i < m_order.size(); ++i) {
        // As an event filter the rail sees the arrow keys before the focused entry does.
        m_order[i]->installEventFilter(this);
        if (i > 0)
            setTabOrder(m_order[i - 1], m_order[i]);
    }
    // Both setters reach into m_items, so they can only run once the loop has filled it.
    setSelectedIndex(selectedIndex);
    setOverdueCount(overdueCount);

    platform::ProviderScope& scope = platform::ProviderScope::of(this);
    scope.watch(authProvider, this, [this] { refreshAccount(); });
    // Fills the avatar at once instead of waiting for the first change of the auth state.
    refreshAccount();
}

bool DesktopRail::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down)
        return QWidget::eventFilter(watched, event);
    const auto at = std::find(m_order.begin(), m_order.end(), watched);
    if (at == m_order.end())
        return QWidget::eventFilter(watched, event);
    // Positions follow m_order, not the page index: Down on the last tile gives 4, the avatar.
    const auto index = std::distance(m_order.begin(), at) + (key == Qt::Key_Down ? 1 : -1);
    if (index >= 0 && index < std::ssize(m_order))
        m_order[size_t(index)]->setFocus(Qt::TabFocusReason); // a keyboard move: the mark shows
    // The key is consumed at the ends too: Up on the top tile gives -1 and moves nothing, yet it
    // goes no further.
    return true;
}

void DesktopRail::refreshAccount()
{
    const AuthState& auth = platform::ProviderScope::of(this).read(authProvider).state();
    // The guest form depends on isAuthenticated() and not on a user being present; an
    // authenticated state without a user gives an empty name, drawn as "?".
    m_avatar->setAccount(auth.user ? auth.user->username : QString(), !auth.isAuthenticated());
}

// An index outside 0 to 3 matches no tile, so all are deselected, and paintEvent() then leaves the
// bar out.
void DesktopRail::setSelectedIndex(int index)
{
    m_selectedIndex = index;
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(int(i) == index);
    update();
}

// Index 1 is "复习"; a count of 0 or less clears the badge.
void DesktopRail::setOverdueCount(qint64 count)
{
    m_items[1]->setBadge(count >= 1 ? QString::number(count) : QString());
}

void DesktopRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-px dividing line is drawn before the range check, so it stays when nothing is
    // selected.
    p.fillRect(QRect(width() - 1, 0, 1, height()), QColor(255, 255, 255, 15));
    if (m_selectedIndex < 0 || m_selectedIndex >= int(m_items.size()))
        return;
    // The glowing bar on the rail's left edge beside the selected entry.
    const QRect tile = m_items[size_t(m_selectedIndex)]->geometry();
    // The tile begins tileInset below its widget's top; 14 px off each end leaves a bar 52 - 28 =
    // 24 px high, centred on the tile.
    const QRectF bar(0, tile.top() + tileInset + 14, 3, tileSize - 28);
    // Painted from the widest and faintest layer, alpha 22 at i = 3, to the narrowest, alpha 66 at
    // i = 1. The left edge stays at 0 and the glow grows to the right only, to 3 + 6 = 9 px at
    // most.
    for (int i = 3; i >= 1; --i) {
        QColor glow = accent;
        glow.setAlpha(22 * (4 - i));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(bar.adjusted(0, -i, i * 2, i), 3, 3);
    }
    p.setBrush(accent);
    p.drawRoundedRect(bar, 1.5, 1.5);
}

} // namespace bw
