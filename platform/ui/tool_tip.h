#pragma once

#include <QString>

class QWidget;

namespace bw::platform {

// A hover hint with a delay of its own, drawn inside the window as plain
// text (user data never turns into markup). It shows after the pointer has
// rested delayMs on target and hides on leaving, a press or hiding.
//
//   ToolTip::attach(avatar, userName, 500);
//   ToolTip::setText(avatar, u"同步中，请稍候…"_s);   // later changes
class ToolTip
{
public:
    ToolTip() = delete;

    static constexpr int defaultDelayMs = 500;

    // Attaches or updates target's hint; an empty text shows nothing.
    static void attach(QWidget* target, const QString& text, int delayMs = defaultDelayMs);
    static void setText(QWidget* target, const QString& text);
    [[nodiscard]] static QString textOf(const QWidget* target);
    [[nodiscard]] static int delayOf(const QWidget* target); // -1 without a hint
    // Shows target's hint now, as the delay running out would (for tests and
    // the screenshot tool). The visible hint is a child named "toolTip".
    static void showNow(QWidget* target);
};

} // namespace bw::platform
