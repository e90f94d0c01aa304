#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;

namespace bw::platform {

class OverlayLayer;

// One entry of a context menu: a row that answers its key, a header that
// cannot be chosen (bold, cut with an ellipsis), or a divider.
struct MenuEntry
{
    enum class Kind { item, header, divider };
    static constexpr int iconSize = 16;
    static inline const QColor dangerColour = QColor::fromRgba(0xFFEF4444);

    Kind kind = Kind::item;
    QString key; // what the menu answers for an item
    QString text;
    bool isDanger = false; // drawn in red ("delete")
    bool isEnabled = true;
    QIcon icon;    // drawn at iconSize before the text, in its own colours
    QColor colour; // of the text; invalid: the menu's own (red for danger)

    [[nodiscard]] static MenuEntry item(QString key, QString text)
    {
        MenuEntry e;
        e.key = std::move(key);
        e.text = std::move(text);
        return e;
    }
    [[nodiscard]] static MenuEntry header(QString text)
    {
        MenuEntry e;
        e.kind = Kind::header;
        e.text = std::move(text);
        return e;
    }
    [[nodiscard]] static MenuEntry divider()
    {
        MenuEntry e;
        e.kind = Kind::divider;
        return e;
    }
};

struct DialogOptions
{
    bool dismissOnEscape = true;       // Escape answers nothing
    bool dismissOnOutsideClick = true; // a click on the scrim answers nothing
    QColor scrim = QColor(0, 0, 0, 140);
    // A sheet across the window's full width, resting on its bottom edge,
    // instead of a centred dialog; it keeps its size hint's height.
    bool bottomSheet = false;
};

// Layers over one top-level window: dialogs, context menus and full pages,
// drawn inside the window (no extra native windows). While a layer is open:
// it covers the window and takes every pointer event, keys go only to the
// topmost layer (a key meant for a widget beneath, a shortcut included, is
// dropped), Escape goes to the topmost layer, and when a layer closes the
// keyboard focus returns to the widget that had it before the layer opened.
//
//   OverlayHost::of(this).showDialog(new MyDialogContent, [](std::optional<bool> answer) { ... });
//   // inside the content:   OverlayHost::answer(this, true);
//   OverlayHost::of(this).showMenu(pos, {MenuEntry::item("sync", "手动同步")},
//                                  [](std::optional<QString> key) { ... }, 200);
//
// Every callback runs once, on the UI thread, after the layer has gone; a
// layer closed because its window died runs no callback.
class OverlayHost final : public QObject
{
    Q_OBJECT
public:
    static constexpr int menuRowHeight = 40;
    static constexpr int menuDividerHeight = 9;

    // The host of w's top-level window, made on first use.
    [[nodiscard]] static OverlayHost& of(QWidget* w);

    // Takes content into a new centred layer; done gets true, false or
    // nothing (dismissed). content keeps its size hint; it may call answer().
    void showDialog(QWidget* content, std::function<void(std::optional<bool>)> done, DialogOptions options = {});
    // Closes the dialog holding w (its content or any widget inside it).
    static void answer(QWidget* w, std::optional<bool> answer);

    // A menu with its top-left corner at topLeft (window coordinates, kept
    // inside the window), rows of menuRowHeight px, at least minWidth wide.
    // done gets the chosen item's key, or nothing (outside click, Escape).
    void showMenu(QPoint topLeft, std::vector<MenuEntry> entries, std::function<void(std::optional<QString>)> done,
                  int minWidth = 0);

    // An opaque page over the whole window (an in-app document page above a
    // dialog). Escape does not close it; closeLayerOf(page) does.
    void showPage(QWidget* page, std::function<void()> closed = {});

    // Places the layer holding w again, after its content's size hint changed.
    static void relayout(QWidget* w);

    // Closes the layer holding w as dismissed (nothing).
    static void closeLayerOf(QWidget* w);

    [[nodiscard]] int layerCount() const;
    // The content widget of the topmost layer, or null.
    [[nodiscard]] QWidget* topContent() const;
    // The row of entry index of the topmost menu, in window coordinates
    // (empty when the top layer is no menu): for tests that click a row.
    [[nodiscard]] QRect menuRowRect(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OverlayHost(QWidget* window);
    void push(OverlayLayer* layer);
    void removed(OverlayLayer* layer);
    [[nodiscard]] OverlayLayer* top() const;

    friend class OverlayLayer;
    QPointer<QWidget> m_window;
    std::vector<QPointer<OverlayLayer>> m_layers;
};

} // namespace bw::platform
