#include "platform/ui/text_warmup.h"

#include <system_error>
#include <thread>

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPainter>
#include <QTimer>

#include "platform/state/start_gate.h"

using namespace Qt::StringLiterals;

namespace bw::platform {

namespace {

std::thread s_worker; // touched on the UI thread only

// Latin, digits and the Han of the application's own texts.
const QString sample = u"Aa Bb 0123456789 .,:;!?()[]“” 正在启动 智能间隔复习 细胞的结构 加载中"_s;

QFont sized(QFont face, int px, const QString& family = {})
{
    if (!family.isEmpty())
        face.setFamilies({family});
    face.setPixelSize(px);
    return face;
}

// The faces the screens draw in: the application font at its usual sizes
// and in the bold of titles, then the code and serif faces. Each size and
// weight is an engine of its own.
QList<QFont> facesInUse(const QFont& base)
{
    QList<QFont> faces;
    for (int px : {13, 12, 14, 15, 16, 17, 18})
        faces.append(sized(base, px));
    QFont bold = sized(base, 13);
    bold.setWeight(QFont::DemiBold);
    return faces + QList<QFont>{bold, sized(base, 13, u"monospace"_s), sized(base, 13, u"serif"_s)};
}

void drawSample(const QFont& face)
{
    QImage canvas(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    painter.setFont(face);
    painter.drawText(QPointF(0, 6), sample);
}

// A face a turn of the UI loop (1 to 4 ms each), so that no frame waits for
// all of them.
void drawOnUiThread(QList<QFont> faces)
{
    if (faces.isEmpty())
        return;
    drawSample(faces.takeFirst());
    QTimer::singleShot(0, qApp, [faces = std::move(faces)] { drawOnUiThread(faces); });
}

} // namespace

void warmTextInBackground()
{
    if (s_worker.joinable() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const QFont base = QGuiApplication::font();
    // The start goes on without it when no thread can be had.
    try {
        s_worker = std::thread([base] {
            // The font database and the fallbacks found for each script are
            // shared by every thread (behind Qt's own lock); engines are each
            // thread's own, so a face drawn here only brings its files in, and
            // one is enough for that.
            QFontDatabase::families();
            drawSample(sized(base, 13));
            QMetaObject::invokeMethod(
                qApp, [base] { StartGate::whenOpen(qApp, [base] { drawOnUiThread(facesInUse(base)); }); },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return;
    }
    // Before the platform's fonts go with the application object.
    qAddPostRoutine([] {
        if (s_worker.joinable())
            s_worker.join();
    });
}

} // namespace bw::platform
