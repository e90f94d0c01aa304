#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "app/features/notes/domain/folder.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace bw {

class Spinner;

// What the move sheet has chosen: nothing yet, the root, or a folder.
struct MoveFolderPopupState
{
    QList<Folder> folders;
    std::optional<QString> selectedFolderId; // none also when the root is chosen
    bool hasSelection = false;
    bool submitting = false;

    void onRootSelected();
    void onFolderSelected(const Folder& folder);
    // The first target with the chosen id; none for the root.
    [[nodiscard]] std::optional<Folder> findSelectedFolder() const;
    [[nodiscard]] bool canConfirm() const { return hasSelection && !submitting; }
    [[nodiscard]] bool isRootChosen() const { return hasSelection && !selectedFolderId; }
};

// One target folder of the move sheet with all its sub-folders below it,
// always open.
class FolderTreeItem final : public QWidget
{
    Q_OBJECT
public:
    FolderTreeItem(const Folder& folder, const QList<Folder>& folders, int depth,
                   const std::optional<QString>& selectedFolderId, std::function<void(const Folder&)> onSelected,
                   QWidget* parent = nullptr);

    [[nodiscard]] const Folder& folder() const { return m_folder; }
    [[nodiscard]] int depth() const { return m_depth; }
    [[nodiscard]] QList<FolderTreeItem*> childItems() const { return m_children; }
    // Marks the chosen folder in this item and below it.
    void setSelectedFolderId(const std::optional<QString>& id);

private:
    FolderTreeItem(const Folder& folder, const QList<Folder>& folders, int depth,
                   const std::optional<QString>& selectedFolderId, std::function<void(const Folder&)> onSelected,
                   QStringList path, QWidget* parent);

    Folder m_folder;
    int m_depth;
    QWidget* m_row = nullptr;
    QList<FolderTreeItem*> m_children;
};

// The light sheet that slides up from the bottom of the window over a dimmed
// background and asks where the selected items go: the root or one of the
// target folders. It reports the choice once, before it closes; the caller
// moves the items.
class MoveFolderPopup final : public QWidget
{
    Q_OBJECT
public:
    // onConfirm is called at most once, with the chosen folder or none for
    // the root, just before the sheet closes; onClosed always runs once the
    // sheet's layer has gone.
    static MoveFolderPopup* open(QWidget* anchor, QList<Folder> folders, int selectedCount,
                                 std::function<void(std::optional<Folder>)> onConfirm,
                                 std::function<void()> onClosed = {});

    MoveFolderPopup(QList<Folder> folders, int selectedCount, std::function<void(std::optional<Folder>)> onConfirm,
                    QWidget* parent = nullptr);

    [[nodiscard]] const MoveFolderPopupState& state() const { return m_state; }
    [[nodiscard]] QPushButton* confirmButton() const { return m_confirm; }
    [[nodiscard]] QWidget* sheet() const { return m_sheet; }
    [[nodiscard]] QWidget* rootRow() const { return m_rootRow; }
    // The top-level folder items, in list order.
    [[nodiscard]] QList<FolderTreeItem*> topItems() const { return m_topItems; }
    // The slide: 0 hidden below the window, 1 in place.
    [[nodiscard]] double progress() const { return m_progress; }

    void onRootSelected();
    void onFolderSelected(const Folder& folder);
    void handleConfirm();
    // Slides the sheet down, then closes its layer; reports nothing.
    void closePopup();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeSheet();
    void refreshSelection();
    void animateTo(double end);
    void setProgress(double value);

    MoveFolderPopupState m_state;
    std::function<void(std::optional<Folder>)> m_onConfirm;
    QWidget* m_sheet = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rootRow = nullptr;
    QList<FolderTreeItem*> m_topItems;
    QPushButton* m_confirm = nullptr;
    Spinner* m_spinner = nullptr;
    QVariantAnimation m_slide;
    double m_progress = 0;
    bool m_closing = false;
    bool m_confirmed = false;
};

} // namespace bw
