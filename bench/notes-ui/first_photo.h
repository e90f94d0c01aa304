#pragma once

// The first photo of a process, for the screens that show one: the photo is
// written by a child process (this program started again with
// BW_BENCH_WRITE_PHOTO set), so that this process has read no picture yet.

#include <algorithm>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace bw::bench {

inline constexpr int photoWidth = 4032;
inline constexpr int photoHeight = 3024;
inline constexpr char writePhotoVariable[] = "BW_BENCH_WRITE_PHOTO";

// In the child: writes a photo-sized JPEG of smooth shades (a few MB) to the
// path in the variable. True when the variable was set.
inline bool writePhotoIfAsked(int& status)
{
    const QString path = qEnvironmentVariable(writePhotoVariable);
    if (path.isEmpty())
        return false;
    QImage photo(photoWidth, photoHeight, QImage::Format_RGB32);
    const int shade = path.endsWith(QStringLiteral("1.jpg")) ? 90 : 0;
    for (int y = 0; y < photoHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photoWidth; ++x)
            line[x] = qRgb((x / 16 + shade) % 256, (y / 12) % 256, ((x + y) / 28 + (x * y) % 7) % 256);
    }
    status = photo.save(path, "JPEG", 90) ? 0 : 1;
    return true;
}

// The photo at dir/photo<index>.jpg, written by a child process.
inline QString photoWrittenByChild(const QString& dir, int index)
{
    const QString path = dir + QStringLiteral("/photo%1.jpg").arg(index);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(writePhotoVariable), path);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    child.waitForFinished(120000);
    return path;
}

// A 1280x800 window on the screen and painted once: a new window's first
// paint would be the longest frame, whatever the photo did.
inline void showExposed(QWidget& window)
{
    window.resize(1280, 800);
    window.show();
    while (!window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.repaint();
}

// The moments a user leaves the UI loop after a start before opening a
// screen: the text set-up the start left for idle turns runs in them.
inline void idleAfterStart(int ms = 300)
{
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
}

// The longest the UI loop went without turning (against a 1 ms timer, as a
// UI thread sleeps between frames) from start() until done() holds and
// settleMs more have passed (a decode for the size shown may follow).
inline double longestStall(const std::function<void()>& start, const std::function<bool()>& done, int settleMs = 150)
{
    QElapsedTimer frame;
    double worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, static_cast<double>(frame.nsecsElapsed()) / 1e6);
        frame.restart();
    });
    frame.start();
    tick.start();
    start();
    worst = std::max(worst, static_cast<double>(frame.nsecsElapsed()) / 1e6);
    frame.restart();
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < settleMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    return std::max(worst, static_cast<double>(frame.nsecsElapsed()) / 1e6);
}

} // namespace bw::bench
