#pragma once

// The pieces of the note editor's cards area: the look of each card kind,
// the card section with its editor, the add-card menu button, the save
// status dot, the key hints of the footer and the character count.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QHash>
#include <QString>
#include <QWidget>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/presentation/editor/editor_card_kinds.h"
#include "app/shared/editor/rich_text_editor.h"
#include "platform/ui/overlay_host.h"

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace bw {

// One card's editor: the rich-text editor with the image block, its
// placeholder and minimum height.
class CardEditor final : public QWidget
{
    Q_OBJECT
public:
    CardEditor(EditorState& state, const QString& cardId, const QString& placeholder, int minHeight,
               QWidget* parent = nullptr);

    [[nodiscard]] RichTextEditor* editor() const { return m_editor; }
    void setCardId(const QString& cardId);
    // The editor takes the focus; without a selection the caret goes to the
    // end of the last block (a click at an empty place, an inserted image).
    void takeFocus(Qt::FocusReason reason);

private:
    EditorState& m_state;
    RichTextEditor* m_editor = nullptr;
};

// One card of the list: header row (icon, label, AI badge, delete button on
// supplements) and the card editor. A click into the box around the text
// (moving at most 18 px) is a click into the editor's empty space. The active
// card is drawn highlighted; the others at 70 % opacity.
class CardSection final : public QWidget
{
    Q_OBJECT
public:
    CardSection(EditorState& state, const QString& cardId, const QString& cardType, const QString& title,
                bool aiGenerated, bool deletable, std::function<void(const QString& cardId)> onDelete,
                QWidget* parent = nullptr);

    [[nodiscard]] const QString& cardId() const { return m_cardId; }
    // The card got its stored id.
    void setCardId(const QString& cardId);
    [[nodiscard]] CardEditor* cardEditor() const { return m_cardEditor; }
    [[nodiscard]] bool isActive() const { return m_active; }
    void setActive(bool active);
    // The highlight as drawn, 0 to 1 (animated).
    [[nodiscard]] double highlight() const { return m_highlight; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_cardId;
    CardEditor* m_cardEditor = nullptr;
    std::optional<QPointF> m_pressedAt;
    bool m_active = false;
    double m_highlight = 0;
    QVariantAnimation* m_animation = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};

// The box under a structured card: the note type's icon and title, then the editor of its extra.
class StructuredSection final : public QWidget
{
    Q_OBJECT
public:
    StructuredSection(NoteType type, QWidget* editor, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

// "添加卡片": opens below itself the menu of the four supplementary kinds.
class AddCardMenu final : public QWidget
{
    Q_OBJECT
public:
    AddCardMenu(std::function<void(const QString& title)> onChoose, QWidget* parent = nullptr);

    // The kinds, in menu order.
    [[nodiscard]] static QStringList kinds();
    // The menu's entries: each kind with its icon, answering the kind.
    [[nodiscard]] static std::vector<platform::MenuEntry> entries();
    void open();
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(const QString&)> m_onChoose;
    bool m_hovered = false;
};

// The glowing dot and text of a save status.
class SaveStatusIndicator final : public QWidget
{
    Q_OBJECT
public:
    explicit SaveStatusIndicator(QWidget* parent = nullptr);

    void setStatus(EditorSaveStatus status);
    [[nodiscard]] EditorSaveStatus status() const { return m_status; }
    [[nodiscard]] static QString textOf(EditorSaveStatus status);
    [[nodiscard]] static QColor colourOf(EditorSaveStatus status);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorSaveStatus m_status = EditorSaveStatus::saved;
};

} // namespace bw
