/*
 * Checks the star field, the painted night sky and the rule that decides when a glass border
 * repaints. The sky tests paint one size and set of options twice into separate images, with a
 * caller's cache and without, and compare the pixels, so the uncached paint is the reference. A
 * cache or a sky prepared ahead may therefore save work but must not change a pixel. The border
 * test compares a painter with its predecessor and expects a yes or no.
 */
#include <cmath>
#include <limits>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/components/desktop_space_background.h"
#include "app/components/glass_border_painter.h"
#include "tests/support/qt_printers.h"

using namespace bw;

TEST(DesktopSpaceBackground, StarFieldIsFixedBySize)
{
    // The counts fit one star per 9000 square units, rounded down: 1280 x 820 = 1049600 gives 116,
    // 94 x 95 = 8930 gives none and 95 x 95 = 9025 gives one.
    const std::vector<SpaceStar> stars = spaceStars(QSizeF(1280, 820));
    // Must stop the test on failure, because the lines below index into the vector up to star 7.
    ASSERT_EQ(stars.size(), 116u);
    EXPECT_NEAR(stars[0].centre.x(), 627.731, 1e-3);
    EXPECT_NEAR(stars[0].centre.y(), 367.878, 1e-3);
    EXPECT_DOUBLE_EQ(stars[0].radius, 1.5);
    EXPECT_NEAR(stars[0].opacity, 0.30, 1e-12);
    EXPECT_NEAR(stars[1].centre.x(), 147.808, 1e-3);
    EXPECT_NEAR(stars[1].centre.y(), 160.049, 1e-3);
    EXPECT_DOUBLE_EQ(stars[1].radius, 0.9);
    EXPECT_NEAR(stars[1].opacity, 0.42, 1e-12);
    EXPECT_NEAR(stars[7].radius, 1.5, 0);
    EXPECT_NEAR(stars[4].opacity, 0.78, 1e-12);
    // The bottom fifth stays free of stars: at height 820 no centre lies below 656.
    for (const SpaceStar& s : stars)
        EXPECT_LE(s.centre.y(), 820 * 0.8);

    EXPECT_TRUE(spaceStars(QSizeF(94, 95)).empty());
    EXPECT_EQ(spaceStars(QSizeF(95, 95)).size(), 1u);
    EXPECT_EQ(spaceStars(QSizeF(1280, 820)), stars);
}

TEST(DesktopSpaceBackground, TwoPaintsAtOneSizeGiveTheSameSky)
{
    const SpaceBackgroundOptions options;
    QImage cache;
    // QImage leaves the pixels of a new image uninitialised, so the two results can be relied on
    // to match only if the paint covers the whole area.
    QImage first(320, 240, QImage::Format_ARGB32_Premultiplied);
    QImage second(first.size(), first.format());
    {
        QPainter p(&first);
        paintSpaceBackground(p, first.size(), options, &cache);
    }
    {
        QPainter p(&second);
        paintSpaceBackground(p, second.size(), options); // without the cache
    }
    EXPECT_EQ(first, second);
}

TEST(DesktopSpaceBackground, CachedSkyMatchesAFreshPaintAcrossOptionAndSizeChanges)
{
    const SpaceBackgroundOptions login{true, 40, 0.09, 0.16, false};
    const SpaceBackgroundOptions noMoon{.showMoon = false};
    struct Step
    {
        QSize size;
        SpaceBackgroundOptions options;
    };
    // One cache through all steps: each must repaint what changed, never show a stale sky.
    const Step steps[] = {
        {{320, 240}, {}},
        {{320, 240}, login},
        {{320, 240}, noMoon},
        {{333, 217}, noMoon},
    };
    QImage cache;
    // Steps 2 and 3 change the options at one size, step 4 the size alone. A cache matched by size
    // alone would hand step 2 the sky of step 1, and one matched by options alone would fail at
    // step 4.
    for (const Step& step : steps) {
        QImage cached(step.size, QImage::Format_ARGB32_Premultiplied);
        QImage fresh(step.size, cached.format());
        {
            QPainter p(&cached);
            paintSpaceBackground(p, step.size, step.options, &cache);
        }
        {
            QPainter p(&fresh);
            paintSpaceBackground(p, step.size, step.options); // without the cache
        }
        EXPECT_EQ(cached, fresh) << step.size.width() << "x" << step.size.height();
    }
}

// A sky painted ahead is used only by a paint of the same size and options,
// and looks exactly as one painted on the spot.
TEST(DesktopSpaceBackground, SkyPaintedAheadIsTakenOnlyWhenItIsTheOneAskedFor)
{
    const SpaceBackgroundOptions options;
    const SpaceBackgroundOptions login{true, 40, 0.09, 0.16, false};
    struct Case
    {
        const char* name;
        QSize preparedSize;
        SpaceBackgroundOptions preparedOptions;
        QSize askedSize;
    };
    // The last height is prime: splitting 7 rows into two to six equal bands leaves rows over,
    // which must still be painted.
    const Case cases[] = {
        {"the same sky", {320, 240}, options, {320, 240}},
        {"another size", {320, 241}, options, {320, 240}},
        {"other options", {320, 240}, login, {320, 240}},
        {"the window's size, painted in bands", {1280, 820}, options, {1280, 820}},
        {"a height the bands do not divide", {97, 7}, options, {97, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is passed from this call to the paints below, so a prepared sky can reach them
        // only through state the functions share.
        prepareSpaceBackground(c.preparedSize, 1.0, c.preparedOptions);
        QImage cache;
        QImage painted(c.askedSize, QImage::Format_ARGB32_Premultiplied);
        QImage fresh(c.askedSize, painted.format());
        {
            QPainter p(&painted);
            paintSpaceBackground(p, c.askedSize, options, &cache);
        }
        {
            QPainter p(&fresh);
            paintSpaceBackground(p, c.askedSize, options); // without the cache
        }
        EXPECT_EQ(painted, fresh);
        // The caller's cache must end up at the asked size, also when the sky prepared ahead was
        // 320 x 241.
        EXPECT_EQ(cache.size(), c.askedSize);
    }
}

TEST(GlassBorderPainter, RepaintsOnlyForRadiusCountOrEndColours)
{
    // fromRgba keeps the alpha byte, while building a QColor straight from the number would make
    // it opaque.
    const QColor a = QColor::fromRgba(0x2EFFFFFF), b = QColor::fromRgba(0x17FFFFFF), c = QColor::fromRgba(0xB360A5FA);
    const GlassBorderPainter old{16, {a, b, a}, 1.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        GlassBorderPainter next;
        bool repaint;
    };
    const Case cases[] = {
        {"same", {16, {a, b, a}, 1.0}, false},        {"middle colour only", {16, {a, c, a}, 1.0}, false},
        {"first colour", {16, {c, b, a}, 1.0}, true}, {"last colour", {16, {a, b, c}, 1.0}, true},
        {"radius", {24, {a, b, a}, 1.0}, true},       {"NaN radius", {nan, {a, b, a}, 1.0}, true},
        {"colour count", {16, {a, a}, 1.0}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.next.shouldRepaint(old), k.repaint);
    }
    // NaN is unequal to itself, so even a painter compared with itself asks for a repaint.
    GlassBorderPainter nanOld{nan, {a, b}, 1.0};
    EXPECT_TRUE(nanOld.shouldRepaint(nanOld));
    // Inset by half a unit on each side, so a stroke one unit wide centred on it covers 0 to 200
    // and 0 to 100 without being cut off.
    EXPECT_EQ(GlassBorderPainter::outlineRect(QSizeF(200, 100)), QRectF(0.5, 0.5, 199, 99));
}
