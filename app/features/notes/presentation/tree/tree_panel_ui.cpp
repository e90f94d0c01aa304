/*
 * Builds the callbacks through which the tree opens toasts, menus, dialogs and pickers over the
 * window of one anchor widget. Each callback holds a guarded pointer to that anchor and tests it
 * when called, not when built, so the struct may outlive the widget. Once the anchor is gone the
 * callbacks open nothing and run none of the answers passed to them, and the clock reads 0.
 */
#include "app/features/notes/presentation/tree/tree_panel_ui.h"

#include <memory>

#include <QPointer>

#include "app/components/confirm_dialog.h"
#include "app/features/notes/presentation/dialogs/move_folder_popup.h"
#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int menuWidth = 180;

} // namespace

TreePanelUi defaultTreePanelUi(QWidget* anchor)
{
    QPointer<QWidget> at(anchor);
    TreePanelUi ui;
    ui.toast = [at](TreeToastKind kind, const QString& text) {
        if (!at)
            return;
        switch (kind) {
        case TreeToastKind::success:
            ToastUtils::showSuccess(at, text);
            break;
        case TreeToastKind::error:
            ToastUtils::showError(at, text);
            break;
        case TreeToastKind::info:
            ToastUtils::showInfo(at, text);
            break;
        }
    };
    ui.menu = [at](QPoint pos, std::vector<platform::MenuEntry> entries,
                   std::function<void(std::optional<QString>)> done) {
        if (at)
            platform::OverlayHost::of(at).showMenu(pos, std::move(entries), std::move(done), menuWidth);
    };
    ui.confirmDelete = [at](const QString& title, const QString& text, std::function<void(std::optional<bool>)> done) {
        if (at)
            platform::OverlayHost::of(at).showDialog(
                new ConfirmDialog(title, text, tree_texts::cancel, tree_texts::remove, true), std::move(done));
    };
    ui.askName = [at](const QString& title, const QString& confirmLabel, const QString& initialText,
                      NameAnswer answer) {
        if (at)
            RenameDialog::ask(at, title, confirmLabel, initialText, std::move(answer));
    };
    ui.pickMoveTarget = [at](QList<Folder> targets, int selectedCount,
                             std::function<void(std::optional<Folder>)> onConfirm, std::function<void()> onClosed) {
        if (at)
            MoveFolderPopup::open(at, std::move(targets), selectedCount, std::move(onConfirm), std::move(onClosed));
    };
    ui.pickPlan = [at](std::function<void(const ReviewPlan&)> onChosen, std::function<void()> onManage) {
        if (!at)
            return;
        // The two answers below need the popup in order to close it, but open() returns it only
        // after they have been passed in. They share this holder, which is filled once open()
        // returns; the QPointer inside turns null when the popup is deleted, and close() then does
        // nothing.
        auto picker = std::make_shared<QPointer<ReviewPlanPickerPopup>>();
        auto close = [picker] {
            if (*picker)
                platform::OverlayHost::closeLayerOf(*picker);
        };
        *picker = ReviewPlanPickerPopup::open(
            at,
            [close, onChosen](const ReviewPlan& plan) {
                // Closing first means that whatever onChosen opens does not meet the picker still
                // on screen.
                close();
                onChosen(plan);
            },
            [close, onManage] {
                close();
                onManage();
            });
    };
    // The clock is looked up in the anchor's scope at each call, so no reference to it is kept
    // here.
    ui.nowMs = [at]() -> qint64 {
        return at ? platform::ProviderScope::of(at).read(platform::deviceClockProvider).nowMs() : 0;
    };
    return ui;
}

} // namespace bw
