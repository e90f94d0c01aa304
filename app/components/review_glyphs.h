#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace bw {

// The small line glyphs of the review screens, drawn in one colour.
enum class ReviewGlyph {
    question, // question mark in a circle
    lightBulb,
    openBook,
    checklist,
    notePen,  // note with a pen
    notePlus, // note with a plus
    eye,
    sparkle,
    brokenImage,
    check,
    cross,
    checkCircle,
    error,
    eventBusy,
    trash,
    play,          // a filled triangle pointing right
    sun,           // a disc with rays
    calendarCheck, // a calendar page with a tick
};

void paintReviewGlyph(QPainter& painter, ReviewGlyph glyph, const QRectF& rect, const QColor& colour);

} // namespace bw
