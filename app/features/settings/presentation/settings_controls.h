#pragma once

#include <functional>

#include <QWidget>

#include "app/components/app_icons.h"

class QLabel;

namespace bw {

class Spinner;

// The clickable base of the page's small controls: hover state, the click
// cursor while enabled, and the action on a left click released inside.
class SettingsClickable : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsClickable(std::function<void()> action, QWidget* parent = nullptr);

    // None disables the control.
    void setAction(std::function<void()> action);
    [[nodiscard]] bool hasAction() const { return static_cast<bool>(m_action); }
    [[nodiscard]] bool isHovered() const { return m_hovered; }
    void click();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    virtual void refreshLook() { update(); }

private:
    std::function<void()> m_action;
    bool m_hovered = false;
    bool m_pressed = false;
};

// A button of at least 110 x 38: primary is a blue gradient with a glow,
// secondary translucent with a thin border. Loading shows a spinner instead
// of the label; no action means disabled.
class SettingsButton final : public SettingsClickable
{
    Q_OBJECT
public:
    // The button is drawn this far inside its rectangle, on the left and the right.
    static constexpr int glowMargin = 4;

    SettingsButton(const QString& label, std::function<void()> action, bool primary, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    [[nodiscard]] QString label() const { return m_label; }
    void setLoading(bool loading);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    void setDanger(bool danger);
    // Drawn from the left edge, without the glow margin there (a secondary
    // button that starts a row under fields).
    void setFlushLeft(bool flush);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void refreshLook() override;

private:
    QString m_label;
    bool m_primary;
    bool m_loading = false;
    bool m_danger = false;
    bool m_flushLeft = false;
    Spinner* m_spinner;
};

// A blue link with an icon in front, underlined while hovered.
class TextLink final : public SettingsClickable
{
    Q_OBJECT
public:
    TextLink(AppIcon icon, const QString& label, std::function<void()> action, QWidget* parent = nullptr);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon m_icon;
    QString m_label;
};

// A bare blue text that acts when tapped; grey without an action.
class SettingsTextButton final : public SettingsClickable
{
    Q_OBJECT
public:
    SettingsTextButton(const QString& text, std::function<void()> action, QWidget* parent = nullptr);
    void setText(const QString& text);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// A rounded chip with a text: blue tint and border when selected, a light
// tint while hovered. Provider chips also set their text bold when selected.
class SettingsChip : public SettingsClickable
{
    Q_OBJECT
public:
    SettingsChip(const QString& text, bool selected, bool boldWhenSelected, std::function<void()> action,
                 QWidget* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] QFont chipFont() const;

    QString m_text;
    bool m_selected;
    bool m_boldWhenSelected;
};

class ProviderChip final : public SettingsChip
{
    Q_OBJECT
public:
    ProviderChip(const QString& name, bool selected, std::function<void()> action, QWidget* parent = nullptr)
        : SettingsChip(name, selected, true, std::move(action), parent)
    {
    }
};

class ModelChip final : public SettingsChip
{
    Q_OBJECT
public:
    ModelChip(const QString& model, bool selected, std::function<void()> action, QWidget* parent = nullptr)
        : SettingsChip(model, selected, false, std::move(action), parent)
    {
    }
};

// A section of the page: the glass outline (radius 18) over a faint
// vertical gradient.
class SettingsCard : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A plain label with the page's text style (a style sheet fragment).
[[nodiscard]] QLabel* settingsText(const QString& text, const QString& style, QWidget* parent);

} // namespace bw
