#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QWidget>

#include "app/features/review/domain/review_task_vo.h"
#include "app/features/review_page/presentation/desktop_review_page_state.h"
#include "platform/ui/overlay_host.h"

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class ReviewListView;
class ReviewModal;
class ReviewSkyView;

// The row of the task menu that answers key, with the entry's icon.
[[nodiscard]] platform::MenuEntry reviewMenuItem(QString key, const ReviewMenuEntry& entry);

// The review tab: the pending tasks as a sky of bubbles or as a list, and,
// while a queue runs, the review modal over them. Keys: Space/Return, Esc
// and the digit keys.
class DesktopReviewPage final : public QWidget
{
    Q_OBJECT
public:
    // ui replaces the page's dialogs, menu, toasts and clock (tests).
    DesktopReviewPage(platform::ProviderScope& scope, std::function<void()> onBack, QWidget* parent = nullptr,
                      std::optional<ReviewPageUi> ui = std::nullopt);
    // As the shell builds its pages: the page reaches its scope once it has
    // a parent, at the latest when the event loop next runs.
    explicit DesktopReviewPage(std::function<void()> onBack, QWidget* parent = nullptr);

    [[nodiscard]] DesktopReviewPageState& state() const { return *m_state; }
    [[nodiscard]] ReviewModal* modal() const { return m_modal; }
    [[nodiscard]] ReviewSkyView* skyView() const { return m_sky; }
    [[nodiscard]] ReviewListView* listView() const { return m_list; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build(platform::ProviderScope& scope, std::optional<ReviewPageUi> ui);
    [[nodiscard]] ReviewPageUi defaultUi(platform::ProviderScope& scope);
    void rebuild();
    void showView();
    void showModal();

    platform::ProviderScope* m_scope = nullptr;
    std::function<void()> m_onBack;
    ReviewPageUi m_ui;
    DesktopReviewPageState* m_state = nullptr;
    QWidget* m_body = nullptr;
    ReviewSkyView* m_sky = nullptr;
    ReviewListView* m_list = nullptr;
    ReviewModal* m_modal = nullptr;
    bool m_modalWasOpen = false;
    quint64 m_opening = 0; // the open whose backdrop a worker shrinks
};

} // namespace bw
