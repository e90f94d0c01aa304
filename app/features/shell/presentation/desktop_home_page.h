#pragma once

#include <functional>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "platform/state/provider.h"

class QStackedWidget;

namespace bw {

class DesktopRail;
class DesktopStatusBar;

// What the shell hands its pages; each moves the shell or reports to it.
struct DesktopHomeCallbacks
{
    std::function<void(std::function<void()> createNote)> onRegisterCreateNote; // notes page, once
    std::function<void()> onOpenSettings;                                       // notes page: index 3
    std::function<void(bool isOpen)> onEditingChanged;                          // notes page: an editor is open
    std::function<void()> onReviewBack;                                         // review page: index 0
    std::function<void()> onOpenPlans;                                          // settings page: index 4
    std::function<void()> onPlanListBack;                                       // plan list page: index 3
};

// Builds the page of one index (0 notes, 1 review, 2 statistics, 3 settings,
// 4 plan list). The default shows PlaceholderPage for pages not built yet;
// the real pages replace their entry in its definition.
using DesktopHomePageFactory = std::function<QWidget*(int index, const DesktopHomeCallbacks& callbacks)>;
extern const platform::Provider<DesktopHomePageFactory> desktopHomePagesProvider;

// The shell of the signed-in application ("/home"): title bar, rail with
// the account avatar, the five pages kept alive in a stack, and the status
// bar, hidden only on the notes page while its editor is open. Ctrl+N
// anywhere inside switches to the notes page and starts a new note.
class DesktopHomePage final : public QWidget
{
    Q_OBJECT
public:
    explicit DesktopHomePage(QWidget* parent = nullptr);
    ~DesktopHomePage() override;

    [[nodiscard]] QWidget* page(int index) const;
    [[nodiscard]] QWidget* currentPage() const;
    [[nodiscard]] DesktopRail* rail() const { return m_rail; }
    [[nodiscard]] DesktopStatusBar* statusBar() const { return m_statusBar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void setIndex(int index);
    void handleCreateNoteShortcut();

    QStackedWidget* m_pages;
    DesktopRail* m_rail;
    DesktopStatusBar* m_statusBar;
    bool m_isEditorOpen = false;
    std::function<void()> m_createNote;
    QImage m_background;
};

} // namespace bw
