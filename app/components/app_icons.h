#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace bw {

// The line icons of every screen, drawn from SVG in one colour.
enum class AppIcon {
    review,     // circular arrows
    notes,      // a note and a pen
    statistics, // bar chart
    settings,   // gear outline
    brain,
    minimise,
    maximise,
    close,
    construction,
    phone,
    shield,  // shield with a check mark
    privacy, // shield with a lock
    check,
    chevronDown,
    chevronUp,
    back,
    info,
    sparkle,
    image,
    document,
    text, // lines of text
    plus,
    minus,
    alert,     // exclamation mark in a circle
    chat,      // speech bubble
    checklist, // ticked box beside lines
    pencil,
    schedule, // a calendar with a clock
    chevronRight,
    openInNew, // a box with an arrow leaving it
    eye,
    eyeOff,     // the eye crossed out
    warning,    // a triangle with an exclamation mark
    update,     // a circle with a downward arrow
    error,      // a circle with a cross
    eventBusy,  // a calendar crossed out
    trash,      // a bin
    noteAdd,    // a page with a plus
    psychology, // a head in profile with a thought
    calculator,
    folderAdd, // a folder with a plus
    moveTo,    // a folder with an arrow into it
    rename,    // a text field with a caret
};

class AppIcons
{
public:
    AppIcons() = delete;

    // The SVG text of icon, in colour (24 x 24 view box).
    [[nodiscard]] static QByteArray svg(AppIcon icon, const QColor& colour);
    static void paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& colour);
    [[nodiscard]] static QPixmap pixmap(AppIcon icon, int size, const QColor& colour, qreal devicePixelRatio = 1.0);
    [[nodiscard]] static QIcon icon(AppIcon icon, const QColor& colour);
};

} // namespace bw
