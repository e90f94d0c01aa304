#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QMargins>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include "app/features/notes/domain/folder_plan_task_vo.h"

class QGraphicsOpacityEffect;
class QPainter;

namespace bw {

// The form of a card: the grid's cell or the list's compact row.
enum class NoteCardForm { grid, compact };

// The rounded frame every clickable card of the list shares. Hovered, it
// rises and lights up; the highlight flag lights it up without the rise.
// Subclasses paint their content inside contentRect().
class GlassCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int riseOffset = 4; // reserved above the frame
    static constexpr int animationMs = 250;

    GlassCard(std::function<void()> onTap, double radius, QMargins padding, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    // 0 at rest, 1 fully hovered.
    [[nodiscard]] double hoverProgress() const { return m_hover; }
    [[nodiscard]] QRectF frameRect() const;
    [[nodiscard]] QRectF contentRect() const;

    // Makes the card a drag source of row; a drag replaces the click.
    void setDragRow(std::optional<FolderPlanTaskVo> row) { m_dragRow = std::move(row); }
    void setOnMenu(std::function<void(QPoint globalPos)> onMenu) { m_onMenu = std::move(onMenu); }
    // Lets go of the picture of the card at rest (a card's width in pixels
    // times its height), drawn again when it is next painted.
    void dropRestPicture() { m_restCache = QPixmap(); }
    [[nodiscard]] bool hasRestPicture() const { return !m_restCache.isNull(); }

signals:
    void dragStarted();
    void dragFinished();

protected:
    virtual void paintContent(QPainter& painter, const QRectF& content) = 0;
    // The frame moved (rise); children that ride with it follow here.
    virtual void frameMoved() { }

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateHover(bool hovered);
    void startDrag();
    void paintCard(QPainter& painter, double lit);

    std::function<void()> m_onTap;
    std::function<void(QPoint)> m_onMenu;
    double m_radius;
    QMargins m_padding;
    bool m_highlighted = false;
    double m_hover = 0;
    QVariantAnimation m_hoverAnimation;
    std::optional<FolderPlanTaskVo> m_dragRow;
    std::optional<QPoint> m_pressPos;
    bool m_dragging = false;
    QPixmap m_restCache;
};

// A sub-folder: its name and how many notes and folders lie below it. It can
// be dragged, and takes a row dropped on it (not itself, not an ancestor).
class FolderCard final : public GlassCard
{
    Q_OBJECT
public:
    FolderCard(FolderPlanTaskVo row, std::function<void()> onOpen, std::function<void(QPoint globalPos)> onMenu,
               std::function<void(const FolderPlanTaskVo&)> onDrop, NoteCardForm form, QWidget* parent = nullptr);

    [[nodiscard]] static int heightFor(NoteCardForm form);
    [[nodiscard]] const FolderPlanTaskVo& row() const { return m_row; }
    [[nodiscard]] QString countsText() const;

protected:
    void paintContent(QPainter& painter, const QRectF& content) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    FolderPlanTaskVo m_row;
    std::function<void(const FolderPlanTaskVo&)> m_onDrop;
    NoteCardForm m_form;
};

// A note: its title with the review-status tag, then either when it last
// changed or, in detail mode, its schedule, metrics and creation time.
class NoteItemCard final : public GlassCard
{
    Q_OBJECT
public:
    NoteItemCard(FolderPlanTaskVo row, std::function<void()> onOpen, std::function<void(QPoint globalPos)> onMenu,
                 NoteCardForm form, bool showDetail, const QDateTime& now, QWidget* parent = nullptr);

    // The card's height at width, without building it.
    [[nodiscard]] static int heightFor(const FolderPlanTaskVo& row, NoteCardForm form, bool showDetail, int width,
                                       const QDateTime& now);
    [[nodiscard]] const FolderPlanTaskVo& row() const { return m_row; }
    [[nodiscard]] QString tagText() const { return m_tag; }
    [[nodiscard]] QString timeText() const { return m_time; }
    [[nodiscard]] bool hasSchedule() const; // detail mode with a task and a plan

protected:
    void paintContent(QPainter& painter, const QRectF& content) override;
    void frameMoved() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDetail();

    FolderPlanTaskVo m_row;
    NoteCardForm m_form;
    bool m_showDetail;
    QString m_tag;
    QColor m_tagColour;
    QString m_time;
    QWidget* m_schedule = nullptr;
    QWidget* m_metrics = nullptr;
    QWidget* m_created = nullptr;
};

// The dashed "新建笔记" cell with the Ctrl N key caps.
class NewNoteCard final : public QWidget
{
    Q_OBJECT
public:
    NewNoteCard(std::function<void()> onCreate, NoteCardForm form, QWidget* parent = nullptr);

    [[nodiscard]] static int heightFor(NoteCardForm form);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateHover(double target);

    std::function<void()> m_onCreate;
    NoteCardForm m_form;
    double m_hover = 0;
    QVariantAnimation m_hoverAnimation;
};

} // namespace bw
