/*
 * Stacks dialogs, menus and pages over a window as child widgets of that window. Each window has
 * one host, and each show call wraps its content in a layer that covers the window and is pushed
 * on the host's stack. While layers are up, an application-wide event filter keeps keys and focus
 * away from the window's widgets outside the top layer. Answers, menu choices and dismissals all
 * end in the layer's finish(), which takes it off the stack, gives the focus back and only then
 * runs the caller's callback.
 */
#include "platform/ui/overlay_host.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QWidget>

namespace bw::platform {

namespace {

constexpr int menuPadding = 6;
constexpr int menuTextInset = 14;
constexpr int menuIconGap = 10; // between an entry's icon and its text
constexpr int menuMargin = 8;   // kept free between a menu and the window edge
constexpr int dialogMargin = 24;

// A widget counts as inside itself, which the event filter relies on when it sends a key to the
// layer. A null w is inside nothing.
bool isInside(const QWidget* w, const QWidget* ancestor)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// The rows of a context menu, painted by hand so every row is exactly one
// height and the header can be cut with an ellipsis.
class MenuPanel final : public QWidget
{
public:
    MenuPanel(std::vector<MenuEntry> entries, int minWidth, int maxWidth, QWidget* parent)
        : QWidget(parent)
        , m_entries(std::move(entries))
    {
        setObjectName(QStringLiteral("overlayMenu"));
        // Without tracking, move events come only while a button is held, and the hover would not
        // follow the pointer.
        setMouseTracking(true);
        // Texts line up: when any entry has an icon, every text starts after one.
        m_hasIcons = std::any_of(m_entries.begin(), m_entries.end(),
                                 [](const MenuEntry& e) { return !e.icon.isNull(); });
        int width = minWidth;
        // A header (a user name, say) never widens the menu: it is cut instead.
        for (const MenuEntry& e : m_entries) {
            // A 100 pixel text in a menu without icons asks for 100 + 0 + 2 * (14 + 6) = 140
            // pixels.
            if (e.kind == MenuEntry::Kind::item)
                width = std::max(width,
                                 QFontMetrics(font()).horizontalAdvance(e.text) + textIndent()
                                     + 2 * (menuTextInset + menuPadding));
        }
        int height = 2 * menuPadding;
        for (const MenuEntry& e : m_entries)
            height += rowHeight(e);
        // The maximum is applied last, so it wins over minWidth as well as over long texts, which
        // are then cut when painted.
        setFixedSize(std::min(width, maxWidth), height);
    }

    // Set after construction and possibly empty, so it is tested before each call.
    std::function<void(const QString&)> chosen;

    // Adds up the heights of the rows above. Painting and hit testing both use this, so a click
    // lands on the row that is drawn there. An index out of range gives an empty rectangle.
    [[nodiscard]] QRect rowRect(int index) const
    {
        int y = menuPadding;
        for (int i = 0; i < int(m_entries.size()); ++i) {
            const int h = rowHeight(m_entries[size_t(i)]);
            if (i == index)
                return QRect(menuPadding, y, width() - 2 * menuPadding, h);
            y += h;
        }
        return {};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(panel, QColor(0x16, 0x1a, 0x2b, 0xf5));
        p.setPen(QPen(QColor(255, 255, 255, 36), 1));
        p.drawPath(panel);
        for (int i = 0; i < int(m_entries.size()); ++i) {
            const MenuEntry& e = m_entries[size_t(i)];
            const QRect r = rowRect(i);
            if (e.kind == MenuEntry::Kind::divider) {
                p.setPen(QPen(QColor(255, 255, 255, 26), 1));
                p.drawLine(QPointF(r.left() + 4, r.center().y() + 0.5), QPointF(r.right() - 4, r.center().y() + 0.5));
                continue;
            }
            if (i == m_hover && isChoosable(e)) {
                QPainterPath hover;
                hover.addRoundedRect(QRectF(r), 8, 8);
                p.fillPath(hover, QColor(0x60, 0xa5, 0xfa, 46));
            }
            QFont f = font();
            f.setBold(e.kind == MenuEntry::Kind::header);
            p.setFont(f);
            // Later choices win: a disabled entry is grey even with a colour of its own, and that
            // colour in turn beats the danger colour.
            QColor color = e.isDanger ? MenuEntry::dangerColour : QColor(0xe8, 0xec, 0xf5);
            if (e.colour.isValid())
                color = e.colour;
            if (!e.isEnabled)
                color = QColor(255, 255, 255, 90);
            p.setPen(color);
            if (!e.icon.isNull()) {
                const QRect iconRect(r.left() + menuTextInset, r.center().y() - MenuEntry::iconSize / 2 + 1,
                                     MenuEntry::iconSize, MenuEntry::iconSize);
                e.icon.paint(&p, iconRect, Qt::AlignCenter, e.isEnabled ? QIcon::Normal : QIcon::Disabled);
            }
            // A header is not indented for icons, so it starts further left than the item texts
            // when the menu has icons.
            const int indent = e.kind == MenuEntry::Kind::item ? textIndent() : 0;
            const QRect textRect = r.adjusted(menuTextInset + indent, 0, -menuTextInset, 0);
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(f).elidedText(e.text, Qt::ElideRight, textRect.width()));
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override { setHover(rowAt(event->position().toPoint())); }
    void leaveEvent(QEvent*) override { setHover(-1); }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // The choice falls on the row under the pointer at release, whichever row was pressed.
    // Dividers, headers and disabled items do nothing, and the menu stays up.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int row = rowAt(event->position().toPoint());
        if (row >= 0 && isChoosable(m_entries[size_t(row)]) && chosen)
            chosen(m_entries[size_t(row)].key);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Down:
            moveHover(1);
            break;
        case Qt::Key_Up:
            moveHover(-1);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_hover >= 0 && isChoosable(m_entries[size_t(m_hover)]) && chosen)
                chosen(m_entries[size_t(m_hover)].key);
            break;
        default:
            // An ignored key goes on to the parent layer, where Escape dismisses the menu.
            event->ignore();
            return;
        }
        event->accept();
    }

private:
    [[nodiscard]] int textIndent() const { return m_hasIcons ? MenuEntry::iconSize + menuIconGap : 0; }
    static bool isChoosable(const MenuEntry& e) { return e.kind == MenuEntry::Kind::item && e.isEnabled; }
    static int rowHeight(const MenuEntry& e)
    {
        return e.kind == MenuEntry::Kind::divider ? OverlayHost::menuDividerHeight : OverlayHost::menuRowHeight;
    }
    // Gives -1 in the padding around the rows. Headers and dividers do have an index, so callers
    // must also ask isChoosable.
    int rowAt(QPoint pos) const
    {
        for (int i = 0; i < int(m_entries.size()); ++i) {
            if (rowRect(i).contains(pos))
                return i;
        }
        return -1;
    }
    void setHover(int row)
    {
        if (row != m_hover) {
            m_hover = row;
            update();
        }
    }
    // Steps to the next choosable row and wraps at the ends. With four rows and none marked, Down
    // first tries (-1 + 1 + 4) % 4 = 0 and Up tries (0 - 1 + 4) % 4 = 3. After n tries without a
    // choosable row the mark stays where it was.
    void moveHover(int step)
    {
        const int n = int(m_entries.size());
        for (int k = 1; k <= n; ++k) {
            const int i = ((m_hover < 0 ? (step > 0 ? -1 : 0) : m_hover) + step * k + n) % n;
            if (isChoosable(m_entries[size_t(i)])) {
                setHover(i);
                return;
            }
        }
    }

    std::vector<MenuEntry> m_entries;
    bool m_hasIcons = false;
    // The marked row, or -1 for none. Pointer and arrow keys share it, so Enter takes the row that
    // either of them marked last.
    int m_hover = -1;
};

} // namespace

// One layer: covers its window, holds one content widget.
class OverlayLayer final : public QWidget
{
public:
    enum class Kind { dialog, menu, page };

    OverlayLayer(Kind layerKind, QWidget* window, QWidget* layerContent, OverlayHost& host)
        : QWidget(window)
        , kind(layerKind)
        , content(layerContent)
        , m_host(&host)
    {
        setObjectName(QStringLiteral("overlayLayer"));
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        layerContent->setParent(this);
        // Must be read before push() moves the focus into the layer, as finish() returns the focus
        // to this widget.
        previousFocus = QApplication::focusWidget();
        setGeometry(window->rect());
    }

    Kind kind;
    QPointer<QWidget> content;
    QPointer<QWidget> previousFocus;
    // Read for dialogs only.
    DialogOptions options;
    QPoint menuTopLeft;
    std::function<void()> onDismiss;                   // what "nothing" answers
    std::function<void(std::optional<bool>)> onAnswer; // dialogs only

    // Fits the layer to the window, then the content to the layer by kind. It runs on push, on
    // each resize of the window and through relayout().
    void place()
    {
        setGeometry(parentWidget()->rect());
        if (!content)
            return;
        switch (kind) {
        case Kind::page:
            content->setGeometry(rect());
            break;
        case Kind::dialog: {
            if (options.bottomSheet) {
                // A bottom sheet takes the full width and its own height, cut to the layer's
                // height, and sits on the lower edge.
                const QSize hint =
                    content->sizeHint().expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
                const int h = std::min(hint.height(), height());
                content->setGeometry(QRect(0, height() - h, width(), h));
                break;
            }
            // In an 800 x 600 layer the limit is 752 x 552. Content that hints 900 x 300 and sets
            // no larger minimum becomes 752 x 300 at (24, 150). An explicit minimum size is
            // applied after the limit and may exceed it.
            const QSize limit = size() - QSize(2 * dialogMargin, 2 * dialogMargin);
            // A fixed or bounded size of the content counts over its hint.
            const QSize s = content->sizeHint()
                                .boundedTo(limit)
                                .expandedTo(content->minimumSizeHint().boundedTo(limit))
                                .expandedTo(content->minimumSize())
                                .boundedTo(content->maximumSize());
            content->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
            break;
        }
        case Kind::menu: {
            const QSize s = content->size();
            // In a layer 400 wide, a menu 200 wide may start between 8 and 192, so a wish for 300
            // gives 192. The inner max keeps the upper bound from falling below the lower one,
            // which std::clamp requires. A menu too large for the window starts at the margin.
            const int x = std::clamp(menuTopLeft.x(), menuMargin,
                                     std::max(menuMargin, width() - s.width() - menuMargin));
            const int y = std::clamp(menuTopLeft.y(), menuMargin,
                                     std::max(menuMargin, height() - s.height() - menuMargin));
            content->move(x, y);
            break;
        }
        }
    }

    // Closes the layer and then runs then (once).
    void finish(const std::function<void()>& then)
    {
        // The first caller wins: a second dismissal or choice, even one made while the first is
        // still closing, neither closes again nor runs its callback.
        if (m_finished)
            return;
        m_finished = true;
        hide();
        // Leaves the stack before the focus goes back. Otherwise the host's filter would still
        // find this layer on top and pull the focus into it again.
        if (m_host)
            m_host->removed(this);
        // The widget may have been destroyed or hidden while the layer was up, and then the focus
        // is not returned.
        if (previousFocus && previousFocus->isVisible())
            previousFocus->setFocus(Qt::OtherFocusReason);
        // Deletion is deferred because finish() often runs inside an event handler of this layer
        // or its content. It also keeps then valid, which may be a reference to this layer's own
        // onDismiss.
        deleteLater();
        // Runs last, so a callback that opens another layer finds this one already gone from the
        // stack.
        if (then)
            then();
    }
    void dismiss() { finish(onDismiss); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // A menu layer paints nothing and the window shows through. A page fills its whole area
        // here, as the layer has no system background of its own.
        if (kind == Kind::dialog)
            p.fillRect(rect(), options.scrim);
        else if (kind == Kind::page)
            p.fillRect(rect(), palette().window());
    }
    // Accepts every press, or Qt would pass it on to the window below. If the content has been
    // destroyed, any press counts as outside.
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
        const bool outside = !content || !content->geometry().contains(event->position().toPoint());
        if (!outside)
            return;
        if (kind == Kind::menu || (kind == Kind::dialog && options.dismissOnOutsideClick))
            dismiss();
    }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    // Keys the content did not use end here and do not travel up to the window. Escape leaves a
    // page open.
    void keyPressEvent(QKeyEvent* event) override
    {
        event->accept();
        if (event->key() == Qt::Key_Escape && (kind == Kind::menu || (kind == Kind::dialog && options.dismissOnEscape)))
            dismiss();
    }

private:
    // Host and layer are both children of the window, so the host may be gone while the layer
    // still exists.
    QPointer<OverlayHost> m_host;
    bool m_finished = false;
};

// The window owns the host. The filter on the window itself serves its resizes and stays for the
// host's whole life, unlike the one push() puts on the application.
OverlayHost::OverlayHost(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("overlayHost"));
    window->installEventFilter(this);
}

// Finds the window's host by object name and creates it on first use, so the name must stay the
// one set in the constructor. w must not be null.
OverlayHost& OverlayHost::of(QWidget* w)
{
    Q_ASSERT(w != nullptr);
    QWidget* window = w->window();
    if (auto* host = window->findChild<OverlayHost*>(QStringLiteral("overlayHost"), Qt::FindDirectChildrenOnly))
        return *host;
    return *new OverlayHost(window);
}

// The first layer installs the application filter and removed() takes it off with the last. A list
// that holds only destroyed layers is not empty, and its filter is still in place.
void OverlayHost::push(OverlayLayer* layer)
{
    if (m_layers.empty())
        qApp->installEventFilter(this);
    m_layers.emplace_back(layer);
    layer->place();
    layer->show();
    layer->raise();
    // Content that refuses focus leaves it to the layer, so that Escape still arrives somewhere
    // that handles it.
    QWidget* focusTarget = layer;
    if (layer->content && layer->content->focusPolicy() != Qt::NoFocus)
        focusTarget = layer->content;
    focusTarget->setFocus(Qt::OtherFocusReason);
}

// Also sweeps out entries whose layer was destroyed without finish(), so that they cannot keep the
// application filter installed.
void OverlayHost::removed(OverlayLayer* layer)
{
    m_layers.erase(std::remove_if(m_layers.begin(), m_layers.end(),
                                  [layer](const QPointer<OverlayLayer>& l) { return l.isNull() || l == layer; }),
                   m_layers.end());
    if (m_layers.empty())
        qApp->removeEventFilter(this);
}

// The newest layer that still exists. Destroyed ones stay in the list as null until the next
// removal and are skipped.
OverlayLayer* OverlayHost::top() const
{
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

int OverlayHost::layerCount() const
{
    return int(std::count_if(m_layers.begin(), m_layers.end(), [](const auto& l) { return !l.isNull(); }));
}

QWidget* OverlayHost::topContent() const
{
    OverlayLayer* layer = top();
    return layer ? layer->content.data() : nullptr;
}

void OverlayHost::showDialog(QWidget* content, std::function<void(std::optional<bool>)> done, DialogOptions options)
{
    auto* layer = new OverlayLayer(OverlayLayer::Kind::dialog, m_window, content, *this);
    layer->setObjectName(QStringLiteral("overlayDialog"));
    layer->options = options;
    layer->onAnswer = std::move(done);
    // The closure is stored in the layer it points to, so the raw pointer does not outlive its
    // target there. Dismissing reports no value, which the caller can tell from an answer of
    // false.
    layer->onDismiss = [layer] {
        if (layer->onAnswer)
            layer->onAnswer(std::nullopt);
    };
    push(layer);
}

// Closes the nearest dialog layer around w and passes value to its callback. A w outside any
// dialog, or a null one, changes nothing.
void OverlayHost::answer(QWidget* w, std::optional<bool> value)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        auto* layer = dynamic_cast<OverlayLayer*>(p);
        if (!layer || layer->kind != OverlayLayer::Kind::dialog)
            continue;
        layer->finish([callback = layer->onAnswer, value] {
            if (callback)
                callback(value);
        });
        return;
    }
}

void OverlayHost::showMenu(QPoint topLeft, std::vector<MenuEntry> entries,
                           std::function<void(std::optional<QString>)> done, int minWidth)
{
    // In a window 400 wide the menu gets at most 400 - 2 * 8 = 384 pixels. The panel starts
    // without a parent and the layer adopts it.
    auto* panel = new MenuPanel(std::move(entries), minWidth, std::max(0, m_window->width() - 2 * menuMargin), nullptr);
    panel->setFocusPolicy(Qt::StrongFocus);
    auto* layer = new OverlayLayer(OverlayLayer::Kind::menu, m_window, panel, *this);
    layer->menuTopLeft = topLeft;
    // Choice and dismissal both need done, so they share one copy. finish() lets only the first of
    // them through.
    auto shared = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    layer->onDismiss = [shared] {
        if (*shared)
            (*shared)(std::nullopt);
    };
    QPointer<OverlayLayer> guard(layer);
    panel->chosen = [guard, shared](const QString& key) {
        // The key is copied into the closure, so the answer does not depend on the panel's entry.
        if (guard)
            guard->finish([shared, key] {
                if (*shared)
                    (*shared)(key);
            });
    };
    push(layer);
}

// Looks at the top layer only and answers in window coordinates. The rectangle is empty when that
// layer is not a menu or has no such row.
QRect OverlayHost::menuRowRect(int index) const
{
    OverlayLayer* layer = top();
    auto* panel = layer ? dynamic_cast<MenuPanel*>(layer->content.data()) : nullptr;
    if (!panel)
        return {};
    return panel->rowRect(index).translated(panel->mapTo(m_window, QPoint(0, 0)));
}

// Neither Escape nor a click closes a page. closeLayerOf() does, and closed runs after that.
void OverlayHost::showPage(QWidget* page, std::function<void()> closed)
{
    auto* layer = new OverlayLayer(OverlayLayer::Kind::page, m_window, page, *this);
    layer->onDismiss = std::move(closed);
    push(layer);
}

// Lets content whose wanted size has changed be measured and placed again. A w outside any layer
// changes nothing.
void OverlayHost::relayout(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* layer = dynamic_cast<OverlayLayer*>(p)) {
            layer->place();
            return;
        }
    }
}

// Counts as a dismissal: a dialog or menu reports no value, and a page runs its closed callback.
void OverlayHost::closeLayerOf(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* layer = dynamic_cast<OverlayLayer*>(p)) {
            layer->dismiss();
            return;
        }
    }
}

// Serves both filters: resizes come from the window, keys and focus from the whole application.
// Returning true stops an event before its target sees it.
bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    // Every layer is placed again, not just the top one, so that those below fit once they are
    // uncovered.
    if (watched == m_window && event->type() == QEvent::Resize) {
        for (const auto& layer : m_layers) {
            if (layer)
                layer->place();
        }
        return false;
    }
    OverlayLayer* layer = top();
    if (!layer)
        return false;
    const QEvent::Type type = event->type();
    const bool isKey = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride
        || type == QEvent::Shortcut;
    if (!isKey && type != QEvent::FocusIn)
        return false;
    const QWidget* target = qobject_cast<QWidget*>(watched);
    // A shortcut is not a widget, so its parent tells where it belongs. One set on the page below
    // is held back, while one inside the top layer works.
    if (auto* shortcut = qobject_cast<QShortcut*>(watched))
        target = qobject_cast<QWidget*>(shortcut->parent());
    // Other windows keep their keys, and so does everything inside the top layer. Widgets in lower
    // layers are held back like the window's own.
    if (!target || target->window() != m_window || isInside(target, layer))
        return false;
    // The focus event itself is let through. The move back is queued, so it happens after the
    // current focus change has finished.
    if (type == QEvent::FocusIn) {
        // Tab may walk out of the layer; the keyboard stays with it.
        QMetaObject::invokeMethod(
            layer,
            [guard = QPointer<OverlayLayer>(layer)] {
                if (guard)
                    guard->setFocus();
            },
            Qt::QueuedConnection);
        return false;
    }
    // Escape still reaches the top layer when the focus is below it. The copy passes this filter
    // because its target is the layer itself. Other keys are dropped.
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        QKeyEvent copy(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(layer, &copy);
    }
    return true;
}

} // namespace bw::platform
