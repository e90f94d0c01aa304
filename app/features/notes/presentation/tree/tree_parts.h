#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace bw {

struct TreeDragData;

enum class TreeGlyph { folder, document, magnifier, collapse, newFolder, newNote, move, chevron };

// The tree's line icons, drawn in one colour inside rect.
void paintTreeGlyph(QPainter& painter, TreeGlyph glyph, const QRectF& rect, const QColor& colour);

// A 30 × 30 icon button of the head row, with its text as a hint and a
// short hover highlight.
class IconBtn final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int size = 30;
    static constexpr int hintDelayMs = 400;

    IconBtn(TreeGlyph glyph, const QString& text, bool isAccent, std::function<void()> onTap,
            QWidget* parent = nullptr);
    void click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateHover(bool hovered);

    TreeGlyph m_glyph;
    bool m_isAccent;
    std::function<void()> m_onTap;
    double m_hover = 0;
    QVariantAnimation* m_animation;
};

// The round check box in front of a row in selection mode.
class TreeSelectionCheckbox final : public QWidget
{
    Q_OBJECT
public:
    explicit TreeSelectionCheckbox(std::function<void()> onToggle, QWidget* parent = nullptr);
    void setChecked(bool checked);
    [[nodiscard]] bool isChecked() const { return m_checked; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_onToggle;
    bool m_checked = false;
};

// The chip under the pointer while rows are dragged: an icon and the label.
class TreeDragFeedback final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 200;

    explicit TreeDragFeedback(const TreeDragData& payload, QWidget* parent = nullptr);
    [[nodiscard]] const QString& label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TreeGlyph m_glyph;
    QString m_label;
};

// The light fill and blue outline of a drop target under an accepted drag.
void paintDropHighlight(QPainter& painter, const QRectF& rect, qreal radius);

} // namespace bw
