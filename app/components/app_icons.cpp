/*
 * Draws line icons from SVG text built in memory. svg wraps the shapes that body gives for an icon
 * in a document carrying the colour; paint parses that document, keeps the renderer and draws with
 * it; pixmap paints onto a transparent image; icon gathers pixmaps of several sizes into a QIcon
 * and keeps that too. Both caches use the same key of icon and colour and drop nothing while they
 * live, so they suit a limited set of colours.
 */
#include "app/components/app_icons.h"

#include <memory>

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace bw {

namespace {

// Gives only the shapes, in coordinates of the 24 x 24 view box. Colour, line width and round ends
// are inherited from the element svg puts around them, so a shape here names none of these. The
// text is a literal that nobody frees. The switch has no default label, which lets a compiler that
// checks enum switches report an icon without a case.
const char* body(AppIcon icon)
{
    switch (icon) {
    case AppIcon::review:
        return R"(<path d="M20.5 12a8.5 8.5 0 0 1-14.6 5.9"/><path d="M3.5 12a8.5 8.5 0 0 1 14.6-5.9"/>)"
               R"(<path d="M18.5 2.5v4h-4"/><path d="M5.5 21.5v-4h4"/>)";
    case AppIcon::notes:
        return R"(<path d="M13 3.5H6a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-6"/>)"
               R"(<path d="M18.2 2.8a1.9 1.9 0 0 1 2.7 2.7l-8.4 8.4-3.6.9.9-3.6z"/><path d="M8 17h6"/>)";
    case AppIcon::statistics:
        return R"(<path d="M3.5 20.5h17"/><rect x="5.5" y="11" width="3" height="6.5" rx="1"/>)"
               R"(<rect x="10.5" y="5.5" width="3" height="12" rx="1"/><rect x="15.5" y="13.5" width="3" height="4" rx="1"/>)";
    case AppIcon::settings:
        // One closed outline of 32 points, four for each of eight teeth, centred on (12, 12). The
        // text runs on over several literals, each ending in a space so that the last number does
        // not merge with the next command.
        return R"(<path d="M19.32 9.97 L21.85 10.28 L21.85 13.72 L19.32 14.03 L18.61 15.75 L20.18 17.75 L17.75 20.18 )"
               R"(L15.75 18.61 L14.03 19.32 L13.72 21.85 L10.28 21.85 L9.97 19.32 L8.25 18.61 L6.25 20.18 L3.82 17.75 )"
               R"(L5.39 15.75 L4.68 14.03 L2.15 13.72 L2.15 10.28 L4.68 9.97 L5.39 8.25 L3.82 6.25 L6.25 3.82 L8.25 5.39 )"
               R"(L9.97 4.68 L10.28 2.15 L13.72 2.15 L14.03 4.68 L15.75 5.39 L17.75 3.82 L20.18 6.25 L18.61 8.25 Z"/>)"
               R"(<circle cx="12" cy="12" r="3.2"/>)";
    case AppIcon::brain:
        // The second path mirrors the first about x = 12: its coordinates are reflected and its
        // arcs have the sweep flag turned round. A change to one half needs the same change in the
        // other.
        return R"(<path d="M12 5.5a3 3 0 0 0-5.6-1.4A3 3 0 0 0 3.6 8.4a3.2 3.2 0 0 0 .6 5.2A3.4 3.4 0 0 0 8 19a3 3 0 0 0 4 1.2z"/>)"
               R"(<path d="M12 5.5a3 3 0 0 1 5.6-1.4 3 3 0 0 1 2.8 4.3 3.2 3.2 0 0 1-.6 5.2A3.4 3.4 0 0 1 16 19a3 3 0 0 1-4 1.2z"/>)"
               R"(<path d="M12 5.5v14.7"/><path d="M7.5 9.5a2.2 2.2 0 0 1 2.2 2.2"/><path d="M16.5 9.5a2.2 2.2 0 0 0-2.2 2.2"/>)"
               R"(<path d="M7 14.5h2.5"/><path d="M17 14.5h-2.5"/>)";
    case AppIcon::minimise:
        return R"(<path d="M6 12h12"/>)";
    case AppIcon::maximise:
        return R"(<rect x="5.5" y="5.5" width="13" height="13" rx="2"/>)";
    case AppIcon::close:
        return R"(<path d="M6.5 6.5l11 11M17.5 6.5l-11 11"/>)";
    case AppIcon::construction:
        return R"(<path d="M3 20.5h18"/><path d="M6.5 20.5l4-15h3l4 15"/><path d="M8.4 13.5h7.2"/><path d="M9.5 9.5h5"/>)";
    case AppIcon::phone:
        return R"(<rect x="6.5" y="2.5" width="11" height="19" rx="2.5"/><path d="M10.5 18h3"/>)";
    case AppIcon::shield:
        return R"(<path d="M12 2.8l7.5 3v5.4c0 4.7-3.1 8.6-7.5 10-4.4-1.4-7.5-5.3-7.5-10V5.8z"/><path d="M8.8 12l2.2 2.2 4.2-4.4"/>)";
    case AppIcon::privacy:
        return R"(<path d="M12 2.8l7.5 3v5.4c0 4.7-3.1 8.6-7.5 10-4.4-1.4-7.5-5.3-7.5-10V5.8z"/>)"
               R"(<rect x="9" y="11" width="6" height="5" rx="1"/><path d="M10.2 11V9.6a1.8 1.8 0 0 1 3.6 0V11"/>)";
    case AppIcon::check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case AppIcon::chevronDown:
        return R"(<path d="M6 9.5l6 6 6-6"/>)";
    case AppIcon::chevronUp:
        return R"(<path d="M6 14.5l6-6 6 6"/>)";
    case AppIcon::back:
        return R"(<path d="M15 5l-7 7 7 7"/>)";
    case AppIcon::info:
        // The last path is a dot: a line only 0.2 long, which the round line ends widen to a spot
        // as broad as the stroke. With flat ends it would all but vanish.
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/><path d="M12 7.6v.2"/>)";
    case AppIcon::sparkle:
        return R"(<path d="M10 3.5l1.6 4.9 4.9 1.6-4.9 1.6L10 16.5l-1.6-4.9L3.5 10l4.9-1.6z"/>)"
               R"(<path d="M18 14.5l.8 2.2 2.2.8-2.2.8-.8 2.2-.8-2.2-2.2-.8 2.2-.8z"/>)";
    case AppIcon::image:
        return R"(<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="9.5" r="1.6"/>)"
               R"(<path d="M20.5 15.5l-5-5-9 9"/>)";
    case AppIcon::document:
        return R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>)"
               R"(<path d="M8.5 13h7"/><path d="M8.5 16.5h5"/>)";
    case AppIcon::text:
        return R"(<path d="M4 6h16"/><path d="M4 10h16"/><path d="M4 14h11"/><path d="M4 18h7"/>)";
    case AppIcon::plus:
        return R"(<path d="M12 5.5v13M5.5 12h13"/>)";
    case AppIcon::minus:
        return R"(<path d="M5.5 12h13"/>)";
    case AppIcon::alert:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5V13"/><path d="M12 16.3v.2"/>)";
    case AppIcon::chat:
        return R"(<path d="M4 5.5h16v10H10l-4.5 3.5v-3.5H4z"/><path d="M8 10.5h8"/>)";
    case AppIcon::checklist:
        return R"(<rect x="3.5" y="4.5" width="6" height="6" rx="1"/><path d="M5 7.5l1.2 1.2 2-2.2"/>)"
               R"(<path d="M13 7.5h7.5"/><rect x="3.5" y="13.5" width="6" height="6" rx="1"/><path d="M13 16.5h7.5"/>)";
    case AppIcon::pencil:
        return R"(<path d="M15.5 4.5l4 4L9 19l-4.5 1 1-4.5z"/><path d="M13.5 6.5l4 4"/>)";
    case AppIcon::schedule:
        return R"(<path d="M20.5 11V6.5a2 2 0 0 0-2-2h-13a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2H11"/><path d="M3.5 9.5h17"/>)"
               R"(<path d="M8 2.5v4M16 2.5v4"/><circle cx="17" cy="17" r="4.5"/><path d="M17 15v2l1.4 1.2"/>)";
    case AppIcon::chevronRight:
        return R"(<path d="M9.5 6l6 6-6 6"/>)";
    case AppIcon::openInNew:
        return R"(<path d="M19.5 13.5v5a2 2 0 0 1-2 2h-12a2 2 0 0 1-2-2v-12a2 2 0 0 1 2-2h5"/>)"
               R"(<path d="M14.5 3.5h6v6"/><path d="M20.5 3.5l-9 9"/>)";
    case AppIcon::eye:
        return R"(<path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>)";
    case AppIcon::eyeOff:
        // The outline and pupil repeat those of eye, so switching between the two icons only adds
        // or removes the slash.
        return R"(<path d="M2.5 12s3.5-6.5 9.5-6.5 9.5 6.5 9.5 6.5-3.5 6.5-9.5 6.5S2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>)"
               R"(<path d="M4 3.5l16 17"/>)";
    case AppIcon::warning:
        return R"(<path d="M12 3.5l9.5 16.5h-19z"/><path d="M12 10v4.5"/><path d="M12 17.2v.2"/>)";
    case AppIcon::update:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7v9"/><path d="M8 12.5l4 4 4-4"/>)";
    case AppIcon::error:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M9 9l6 6M15 9l-6 6"/>)";
    case AppIcon::eventBusy:
        return R"(<rect x="3.5" y="5" width="17" height="15.5" rx="2"/><path d="M3.5 9.5h17"/><path d="M8 3v4M16 3v4"/>)"
               R"(<path d="M9.7 12.3l4.6 4.6M14.3 12.3l-4.6 4.6"/>)";
    case AppIcon::trash:
        return R"(<path d="M4.5 6.5h15"/><path d="M9.5 6.5v-2h5v2"/>)"
               R"(<path d="M6.5 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h6a1.5 1.5 0 0 0 1.5-1.5l1-13"/><path d="M10 10.5v6.5M14 10.5v6.5"/>)";
    case AppIcon::noteAdd:
        return R"(<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>)"
               R"(<path d="M12 11.5v6M9 14.5h6"/>)";
    case AppIcon::psychology:
        return R"(<path d="M13 3.5a7 7 0 0 0-7 7c0 2 .8 3.6 2 4.8v5.2h7v-2.6h2.3a1.7 1.7 0 0 0 1.7-1.7v-2.7l1.8-.7-1.9-3.4)"
               R"(A7 7 0 0 0 13 3.5z"/><path d="M11 10.5a2 2 0 1 1 2 2v1.5"/>)";
    case AppIcon::calculator:
        return R"(<rect x="5" y="2.5" width="14" height="19" rx="2"/><rect x="8" y="5.5" width="8" height="4" rx="0.8"/>)"
               R"(<path d="M8.8 13h.01M12 13h.01M15.2 13h.01M8.8 17h.01M12 17h.01M15.2 17h.01"/>)";
    case AppIcon::folderAdd:
        return R"(<path d="M3.5 7a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>)"
               R"(<path d="M12 10.5v6M9 13.5h6"/>)";
    case AppIcon::moveTo:
        // The folder outline is the same as in folderAdd; keep the two alike.
        return R"(<path d="M3.5 7a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>)"
               R"(<path d="M8 13.5h7.5"/><path d="M12.5 10.5l3 3-3 3"/>)";
    case AppIcon::rename:
        return R"(<path d="M12 7H5a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2h7"/><path d="M19 7a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2"/>)"
               R"(<path d="M15.5 4.5v15M13.5 4.5h4M13.5 19.5h4"/><path d="M6.5 12h4"/>)";
    }
    // Reached only by a value outside the enumerators. The document around it stays well formed
    // and draws nothing.
    return "";
}

} // namespace

QByteArray AppIcons::svg(AppIcon icon, const QColor& colour)
{
    // HexRgb leaves the alpha out, so it travels separately as stroke-opacity: white with alpha
    // 128 becomes #ffffff and 0.502 (128 / 255).
    const QByteArray stroke = colour.name(QColor::HexRgb).toLatin1();
    // QByteArray::number ignores the locale, so the decimal sign is a point, as SVG needs.
    const QByteArray opacity = QByteArray::number(colour.alphaF(), 'f', 3);
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke=")") + stroke
        + R"(" stroke-opacity=")" + opacity + R"(" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
        + body(icon) + "</svg>";
}

void AppIcons::paint(QPainter& painter, AppIcon icon, const QRectF& rect, const QColor& colour)
{
    // Parsing the document is most of an icon's cost, and a list paints
    // dozens of icons per frame: keep each parsed icon per thread.
    thread_local QHash<quint64, std::shared_ptr<QSvgRenderer>> parsed;
    // The icon takes the upper 32 bits and the colour with its alpha the lower 32, so two
    // different pairs cannot share a key: notes (1) in opaque white gives 0x1FFFFFFFF.
    const quint64 key = (quint64(icon) << 32) | colour.rgba();
    // A missing key is inserted with a null pointer, filled in just below. The reference holds
    // only until the next insertion, so nothing may add to the hash before the drawing is done.
    // The pointer is shared because QHash copies its values and a QSvgRenderer cannot be copied.
    std::shared_ptr<QSvgRenderer>& renderer = parsed[key];
    if (!renderer)
        renderer = std::make_shared<QSvgRenderer>(svg(icon, colour));
    renderer->render(&painter, rect);
}

QPixmap AppIcons::pixmap(AppIcon icon, int size, const QColor& colour, qreal devicePixelRatio)
{
    // size is in logical pixels: 24 at a ratio of 1.5 gives an image of 36 x 36 device pixels.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Set before the painter is opened, so that it works in logical pixels and the rectangle below
    // needs no scaling.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined; without this, stray pixels could show around the
    // lines.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, icon, QRectF(0, 0, size, size), colour);
    return pm;
}

// The cache has no lock and holds pixmaps, so call this from the GUI thread only.
QIcon AppIcons::icon(AppIcon icon, const QColor& colour)
{
    // Drawn once for the process: every editor opened asks for the same few
    // again. Never destroyed: at exit that would come after the application.
    static auto* drawn = new QHash<quint64, QIcon>;
    const quint64 key = (quint64(icon) << 32) | colour.rgba();
    // constFind, unlike the index operator, adds no empty entry on a miss. The copy returned
    // shares its data with the kept icon, so it costs little.
    if (const auto kept = drawn->constFind(key); kept != drawn->cend())
        return *kept;
    QIcon result;
    // QIcon picks the closest size and scales down but not up, so 48 is the largest it can show:
    // enough for 24 logical pixels at a ratio of 2.
    for (int size : {16, 20, 24, 32, 48})
        result.addPixmap(pixmap(icon, size, colour, 1.0));
    drawn->insert(key, result);
    return result;
}

} // namespace bw
