#pragma once

#include <functional>

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace bw {

class AiModelSection;
class Fsrs7Section;
class VersionSection;

// Page 3 of the home shell: the plan entry, the model settings, the FSRS-7
// parameters and the version with a manual update check, in a centred
// scrolling column. The shell keeps it alive, so unsaved form edits and the
// expanded weights survive page changes.
class DesktopSettingsPage final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxColumnWidth = 880;
    static constexpr int topMargin = 32;
    static constexpr int bottomMargin = 48;

    // The horizontal margin for a window width.
    [[nodiscard]] static int horizontalMargin(int windowWidth);

    explicit DesktopSettingsPage(std::function<void()> onOpenPlans, QWidget* parent = nullptr);

    [[nodiscard]] AiModelSection* aiSection() const { return m_ai; }
    [[nodiscard]] Fsrs7Section* fsrs7Section() const { return m_fsrs7; }
    [[nodiscard]] VersionSection* versionSection() const { return m_version; }
    // The margins of the column now in use.
    [[nodiscard]] QMargins columnMargins() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void updateMargins();
    [[nodiscard]] QWidget* buildPlanManagementEntry(QWidget* parent);
    void startFsrs7Load();

    std::function<void()> m_onOpenPlans;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    AiModelSection* m_ai = nullptr;
    Fsrs7Section* m_fsrs7 = nullptr;
    VersionSection* m_version = nullptr;
    bool m_loadStarted = false;
};

} // namespace bw
