#pragma once

#include <functional>
#include <vector>

#include <QWidget>

namespace bw {

class RailItem;
class RailAvatar;

// The navigation rail down the left of the shell: "复习", "笔记", "统计",
// "设置" and the account avatar at its foot. Index 4 selects no entry.
// Tab reaches every entry; Up and Down move between them, Return or Space
// chooses one.
// "复习" carries the overdue count as a badge when it is at least 1.
class DesktopRail final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int railWidth = 72;

    DesktopRail(int selectedIndex, std::function<void(int)> onSelect, qint64 overdueCount, QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    void setOverdueCount(qint64 count);
    [[nodiscard]] int selectedIndex() const { return m_selectedIndex; }

    // The avatar's letter and whether it shows the guest form, for tests.
    [[nodiscard]] RailAvatar* avatar() const { return m_avatar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshAccount();

    int m_selectedIndex;
    std::function<void(int)> m_onSelect;
    std::vector<RailItem*> m_items;
    std::vector<QWidget*> m_order; // the entries top to bottom, then the avatar
    RailAvatar* m_avatar;
};

// The account avatar: "游" for a guest (a tap opens the login page above the
// shell), else the first letter of the user name ("?" when empty) with the
// account menu ("手动同步", "退出登录").
class RailAvatar final : public QWidget
{
    Q_OBJECT
public:
    explicit RailAvatar(QWidget* parent = nullptr);

    void setAccount(const QString& userName, bool isGuest);
    [[nodiscard]] QString letter() const;
    [[nodiscard]] bool isGuest() const { return m_isGuest; }
    [[nodiscard]] const QString& userName() const { return m_userName; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void activate();
    void openMenu();

    bool m_signingOut = false;

    QString m_userName;
    bool m_isGuest = true;
};

} // namespace bw
