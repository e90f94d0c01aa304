#pragma once

// An image block's picture: loaded through the image cache (or decoded from
// a "data:" source or a file), with a handle on each side that resizes it
// when editable. A centred image grows on both sides, so its drag counts
// twice. It is never narrower than 30 pixels.

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "app/components/images/image_box.h"
#include "app/shared/card_markdown/card_document.h"
#include "app/shared/editor/rich_text_editor.h"

namespace bw {

class CachedResizableImage final : public QWidget, public BlockComponentView
{
    Q_OBJECT

public:
    enum class Handle { left, right };
    static constexpr double minimumWidth = 30;

    CachedResizableImage(QString url, double width, std::optional<double> height, ImageAlign alignment, bool editable,
                         std::function<void(double)> onResize, QWidget* parent = nullptr);

    [[nodiscard]] const QString& url() const { return m_url; }
    // Another source: the signed address and the built image are dropped.
    void setUrl(const QString& url);
    [[nodiscard]] double imageWidth() const { return m_imageWidth; }
    [[nodiscard]] double moveDistance() const { return m_moveDistance; }
    [[nodiscard]] double shownWidth() const;
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    [[nodiscard]] bool isEditable() const { return m_editable; }
    [[nodiscard]] ImageBox* imageView() const { return m_image; }
    [[nodiscard]] QWidget* handle(Handle side) const;
    void setOnResize(std::function<void(double)> onResize) { m_onResize = std::move(onResize); }

    // The drag of a handle, in horizontal pointer positions.
    void beginResize(Handle side, double x);
    void updateResize(double x);
    void endResize();

    [[nodiscard]] QSize sizeHint() const override;
    // The picture's height at a narrower width than it asks for.
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    // Follows a new width of its block; another source, alignment or height needs a new view.
    [[nodiscard]] bool acceptAttributes(const Block& attributes) override;

signals:
    // A press on the picture (not on a handle).
    void pressed();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class ResizeHandle;

    void buildImage();
    void placeChildren();
    void setHovered(bool hovered);

    QString m_url;
    std::optional<double> m_height;
    ImageAlign m_alignment;
    bool m_editable;
    std::function<void(double)> m_onResize;

    double m_imageWidth;
    double m_dragStart = 0;
    double m_moveDistance = 0;
    Handle m_dragging = Handle::left;
    bool m_hovered = false;
    QPointer<ImageBox> m_image;
    QWidget* m_loading = nullptr;
    ResizeHandle* m_left = nullptr;
    ResizeHandle* m_right = nullptr;
};

} // namespace bw
