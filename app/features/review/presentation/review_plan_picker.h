#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/features/review/domain/review_plan.h"

class QPushButton;
class QVBoxLayout;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

// The dialog in which the user picks a review plan for notes. It shows the
// plans the plan holder has, preselects the default and hands the chosen
// plan to onSelected; what the choice does is the caller's business.
class ReviewPlanPickerPopup final : public QWidget
{
    Q_OBJECT
public:
    // dark: the centred dark dialog; otherwise the light sheet along the
    // window's bottom edge.
    ReviewPlanPickerPopup(platform::ProviderScope& scope, std::function<void(const ReviewPlan&)> onSelected,
                          std::function<void()> onManage, QWidget* parent = nullptr, bool dark = true);

    // Opens the picker over anchor's window; a click beside it closes it and
    // chooses nothing. After onManage, the plan list's back button returns to
    // the page shown now, with a picker of the same callbacks open again.
    static ReviewPlanPickerPopup* open(QWidget* anchor, std::function<void(const ReviewPlan&)> onSelected,
                                       std::function<void()> onManage, bool dark = true);

    // The dialog's width in a window of width W.
    [[nodiscard]] static int dialogWidth(int windowWidth);
    // The plan shown as chosen: the clicked one, else the default, else the first.
    [[nodiscard]] std::optional<QString> currentChoice() const;
    [[nodiscard]] bool succeeded() const { return m_succeeded; }
    [[nodiscard]] QPushButton* confirmButton() const { return m_confirm; }
    [[nodiscard]] bool isDark() const { return m_dark; }

    void selectPlan(const QString& planId);
    void onConfirmTap();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void reopen(QWidget* anchor, const std::function<void(const ReviewPlan&)>& onSelected,
                       const std::function<void()>& onManage, bool dark);
    void rebuild();
    void updateConfirm();
    // Width and greatest height by the window, now and at each resize.
    void followWindow(QWidget* window);
    void fitWindow();

    platform::ProviderScope& m_scope;
    std::function<void(const ReviewPlan&)> m_onSelected;
    std::function<void()> m_onManage;
    bool m_dark;
    std::optional<QString> m_selectedPlanId;
    bool m_succeeded = false;
    QVBoxLayout* m_list = nullptr;
    QPushButton* m_confirm = nullptr;
    QPointer<QWidget> m_window;
};

} // namespace bw
