#pragma once

// The editor's frame around its cards: the background, the header (back,
// crumbs and title, plan, save status, save and done), the bar of another
// device's change and the footer (save status, counts, key hints).

#include <optional>

#include <QIcon>
#include <QString>
#include <QWidget>

#include "app/components/app_icons.h"
#include "app/features/notes/presentation/editor/editor_card_kinds.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace bw {

class SaveStatusIndicator;

// A flat button of the editor's header and bars.
[[nodiscard]] QPushButton* editorHeaderButton(const QString& name, const QString& text, AppIcon icon, QWidget* parent);

// The editor's gradient, with thin lines under its header and above its footer.
class EditorBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Why the note could not be opened, with "重试" and "关闭".
class EditorErrorScreen final : public EditorBackground
{
    Q_OBJECT
public:
    explicit EditorErrorScreen(QWidget* parent = nullptr);

    void setText(const QString& text);

signals:
    void retryClicked();
    void closeClicked();

private:
    QLabel* m_label = nullptr;
};

class EditorHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit EditorHeader(QWidget* parent = nullptr);

    void refresh(const QString& crumbs, const QString& title, const QString& planLabel, EditorSaveStatus status,
                 bool saving);
    void applyWidth(int windowWidth);

signals:
    void backClicked();
    void planClicked();
    void saveClicked();
    void doneClicked();

private:
    QHBoxLayout* m_layout = nullptr;
    QLabel* m_crumbLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QPushButton* m_planButton = nullptr;
    SaveStatusIndicator* m_status = nullptr;
    QPushButton* m_saveButton = nullptr;
    QIcon m_saveIcon; // drawn once: the header is refreshed several times a save
    QPushButton* m_doneButton = nullptr;
};

// "此笔记已在其他设备修改" with its two choices, or "此笔记已在其他设备删除".
class ElsewhereBar final : public QWidget
{
    Q_OBJECT
public:
    explicit ElsewhereBar(QWidget* parent = nullptr);

    // None hides the bar.
    void showNotice(const std::optional<QString>& notice, bool offersChoice);

signals:
    void takeOtherClicked();
    void keepMineClicked();

private:
    QLabel* m_text = nullptr;
    QWidget* m_choice = nullptr;
};

class EditorFooter final : public QWidget
{
    Q_OBJECT
public:
    explicit EditorFooter(QWidget* parent = nullptr);

    void refresh(EditorSaveStatus status, const QString& counts);
    void applyWidth(int windowWidth);

private:
    SaveStatusIndicator* m_status = nullptr;
    QLabel* m_counts = nullptr;
    QWidget* m_keyHints = nullptr;
};

} // namespace bw
