#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QPoint>
#include <QString>

#include "app/features/notes/domain/folder.h"
#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "app/features/review/domain/review_plan.h"
#include "platform/ui/overlay_host.h"

class QWidget;

namespace bw {

enum class TreeToastKind { success, error, info };

// What the tree asks of the window around it: toasts, menus and dialogs.
// Each callback answers once, after its layer has gone (the naming dialog
// before, see askName).
struct TreePanelUi
{
    std::function<void(TreeToastKind, const QString&)> toast;
    // pos in window coordinates; the answer is the chosen key.
    std::function<void(QPoint, std::vector<platform::MenuEntry>, std::function<void(std::optional<QString>)>)> menu;
    // A question with "取消" (false) and a red "删除" (true); nothing when dismissed.
    std::function<void(const QString& title, const QString& text, std::function<void(std::optional<bool>)>)>
        confirmDelete;
    // The naming dialog; it stays open until the answer's reply.
    std::function<void(const QString& title, const QString& confirmLabel, const QString& initialText, NameAnswer)>
        askName;
    // onConfirm at most once, before the popup closes; onClosed always, after it.
    std::function<void(QList<Folder> targets, int selectedCount, std::function<void(std::optional<Folder>)> onConfirm,
                       std::function<void()> onClosed)>
        pickMoveTarget;
    // The picker is closed before either answer runs.
    std::function<void(std::function<void(const ReviewPlan&)> onChosen, std::function<void()> onManage)> pickPlan;
    std::function<qint64()> nowMs;
};

// The window's own layers for anchor: ToastUtils, OverlayHost, the naming
// dialog, the move popup and the plan picker.
[[nodiscard]] TreePanelUi defaultTreePanelUi(QWidget* anchor);

} // namespace bw
