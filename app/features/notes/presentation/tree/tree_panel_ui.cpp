#include "app/features/notes/presentation/tree/tree_panel_ui.h"

#include <memory>

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/features/notes/presentation/dialogs/dark_dialog_panel.h"
#include "app/features/notes/presentation/dialogs/move_folder_popup.h"
#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "app/features/notes/presentation/tree/tree_parts.h"
#include "app/features/notes/presentation/tree/tree_texts.h"
#include "app/features/review/presentation/review_plan_picker.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/device_clock.h"
#include "platform/ui/plain_label.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

constexpr int menuWidth = 180;

// The question before a delete: "取消" answers false, the red "删除" true.
class DeleteQuestion final : public DarkDialogPanel
{
public:
    DeleteQuestion(const QString& title, const QString& text)
    {
        setObjectName(u"treeDeleteQuestion"_s);
        setFixedWidth(400);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 22, 24, 20);
        layout->setSpacing(12);
        auto* heading = new platform::PlainLabel(title, this);
        heading->setObjectName(u"treeDeleteTitle"_s);
        heading->setFont(treeFont(17, QFont::Bold));
        heading->setStyleSheet(u"color: white;"_s);
        auto* body = new platform::PlainLabel(text, this);
        body->setObjectName(u"treeDeleteText"_s);
        body->setWordWrap(true);
        body->setFont(treeFont(14));
        body->setStyleSheet(u"color: #CBD5E1;"_s);
        layout->addWidget(heading);
        layout->addWidget(body);
        layout->addSpacing(6);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* keep = new QPushButton(tree_texts::cancel, this);
        keep->setObjectName(u"treeDeleteCancel"_s);
        keep->setStyleSheet(
            u"QPushButton { color: #CBD5E1; background: transparent; border: 1px solid rgba(255,255,255,0.2);"
            " border-radius: 10px; padding: 8px 18px; font-size: 14px; }"
            " QPushButton:hover { background: rgba(255,255,255,0.08); }"_s);
        auto* remove = new QPushButton(tree_texts::remove, this);
        remove->setObjectName(u"treeDeleteConfirm"_s);
        remove->setStyleSheet(u"QPushButton { color: white; background: #EF4444; border: none; border-radius: 10px;"
                              " padding: 8px 18px; font-size: 14px; font-weight: 600; }"
                              " QPushButton:hover { background: #DC2626; }"_s);
        for (QPushButton* b : {keep, remove}) {
            b->setCursor(Qt::PointingHandCursor);
            row->addWidget(b);
        }
        connect(keep, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, false); });
        connect(remove, &QPushButton::clicked, this, [this] { platform::OverlayHost::answer(this, true); });
        layout->addLayout(row);
    }
};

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
            platform::OverlayHost::of(at).showDialog(new DeleteQuestion(title, text), std::move(done));
    };
    ui.askName = [at](const QString& title, const QString& confirmLabel, const QString& initialText,
                      std::function<void(std::optional<QString>)> done) {
        if (at)
            RenameDialog::show(at, title, confirmLabel, initialText, std::move(done));
    };
    ui.pickMoveTarget = [at](QList<Folder> targets, int selectedCount,
                             std::function<void(std::optional<Folder>)> onConfirm, std::function<void()> onClosed) {
        if (at)
            MoveFolderPopup::open(at, std::move(targets), selectedCount, std::move(onConfirm), std::move(onClosed));
    };
    ui.pickPlan = [at](std::function<void(const ReviewPlan&)> onChosen, std::function<void()> onManage) {
        if (!at)
            return;
        auto picker = std::make_shared<QPointer<ReviewPlanPickerPopup>>();
        auto close = [picker] {
            if (*picker)
                platform::OverlayHost::closeLayerOf(*picker);
        };
        *picker = ReviewPlanPickerPopup::open(
            at,
            [close, onChosen](const ReviewPlan& plan) {
                close();
                onChosen(plan);
            },
            [close, onManage] {
                close();
                onManage();
            });
    };
    ui.nowMs = [at]() -> qint64 {
        return at ? platform::ProviderScope::of(at).read(platform::deviceClockProvider).nowMs() : 0;
    };
    return ui;
}

} // namespace bw
