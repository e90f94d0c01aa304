#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

namespace bw {

// The one look of the application: dark, with transparent page backgrounds so
// the shell's painted background shows through every page.
struct AppTheme
{
    QPalette palette;
    QString styleSheet;
    QColor accent;
    QColor outline;
    int toolTipWakeUpDelayMs = 400;
    int themeChangeMs = 200;

    [[nodiscard]] static const AppTheme& glassDarkTheme();
    // Palette, style sheet and the style hints that a sheet cannot carry.
    void applyTo(QApplication& app) const;
};

} // namespace bw
