#pragma once

// The formatting bar above a note's cards: bound to the editor state of the
// active card, it shows which inline styles and block kinds the selection
// has and applies them. It binds no keys.
//
//   toolbar->bind(&cardState, cardEditor);          // again when the active card changes
//   toolbar->setInsertImageAction([this] { insertImage(); });
//   toolbar->setLabel(u"正面"_s);  toolbar->setShowsLabel(width() >= 1024);

#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/shared/editor/editor_state.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace bw {

class EditorToolbarButton;

class EditorToolbar final : public QWidget
{
    Q_OBJECT

public:
    enum class Action {
        bold,
        italic,
        underline,
        strikethrough,
        heading1,
        heading2,
        heading3,
        bulletedList,
        numberedList,
        todoList,
        quote,
        divider,
        image,
    };

    // The buttons (34 high) with their padding, and room under them for the
    // thin scroll bar of a narrow window: the bar fits a 46-pixel row.
    static constexpr int rowPadding = 4;
    static constexpr int barHeight = 34 + 2 * rowPadding + 4;

    explicit EditorToolbar(QWidget* parent = nullptr);
    ~EditorToolbar() override;

    // Listens to this state only (none unbinds); focusTarget is focused after each command.
    void bind(EditorState* state, QWidget* focusTarget = nullptr);
    [[nodiscard]] EditorState* state() const { return m_state; }
    void setInsertImageAction(std::function<void()> action) { m_insertImage = std::move(action); }
    void setLabel(const QString& label);
    void setShowsLabel(bool shows);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] EditorToolbarButton* button(Action action) const;
    [[nodiscard]] bool isActive(Action action) const;
    // Runs a button's action as a click does.
    void trigger(Action action);
    // How many times the marks were computed (a test hook for the bindings).
    [[nodiscard]] int rebuildCount() const { return m_rebuilds; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void unbind();
    void rebuild();
    void updateLabel();

    QPointer<EditorState> m_state;
    QPointer<QWidget> m_focusTarget;
    std::vector<QMetaObject::Connection> m_connections;
    std::function<void()> m_insertImage;
    std::vector<std::pair<Action, EditorToolbarButton*>> m_buttons;
    QScrollArea* m_scroll = nullptr;
    QHBoxLayout* m_row = nullptr;
    QWidget* m_labelGroup = nullptr;
    QWidget* m_labelRule = nullptr;
    QLabel* m_labelCaption = nullptr;
    QLabel* m_label = nullptr;
    std::optional<QString> m_labelText;
    bool m_showsLabel = false;
    int m_rebuilds = 0;
};

// One 34 x 34 button of the bar; its face lightens on hover and is
// highlighted when active, both over 150 ms.
class EditorToolbarButton final : public QWidget
{
    Q_OBJECT

public:
    EditorToolbarButton(EditorToolbar::Action action, QWidget* parent);

    [[nodiscard]] EditorToolbar::Action action() const { return m_action; }
    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);
    // The screenshot tool shows the hover face without a pointer.
    void setHovered(bool hovered);

    [[nodiscard]] QSize sizeHint() const override { return {34, 34}; }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void animate();

    EditorToolbar::Action m_action;
    bool m_active = false;
    bool m_hovered = false;
    bool m_pressed = false;
    double m_activeLevel = 0; // 0 to 1, animated
    double m_hoverLevel = 0;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace bw
