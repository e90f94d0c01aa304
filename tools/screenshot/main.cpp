// Draws one screen at rest to a PNG:
//   screenshot --screen home --size 1280x820 --out home.png
//   screenshot --list
// Animations run at scale 0, so entrances have ended and endless animations
// rest at their first frame. Run it under Xvfb (or QT_QPA_PLATFORM=offscreen)
// with the Chinese font installed.
#include <cstdio>

#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

#include "platform/state/provider_scope.h"
#include "platform/ui/animation_scale.h"
#include "tools/screenshot/screenshot_screens.h"

using namespace bw;

namespace {

// Gives the exit code for a wrong command line, 2, which an unknown screen name also returns. A
// file that cannot be written gives 1.
int usage()
{
    std::fprintf(stderr, "usage: screenshot --screen NAME [--size WxH] --out FILE.png | --list\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    QString name;
    QString out;
    QSize size(1280, 820);
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--list") {
            // Acts as soon as it is met, so arguments after it are not checked.
            for (const tools::ScreenshotScreen& s : tools::screenshotScreens())
                std::printf("%-24s %s\n", qPrintable(s.name), s.description.toUtf8().constData());
            return 0;
        }
        // The options handled below take a value, so one in last place is an error. This check is
        // also what keeps the ++i steps within the list.
        if (i + 1 >= args.size())
            return usage();
        if (a == u"--screen") {
            name = args[++i];
        } else if (a == u"--out") {
            out = args[++i];
        } else if (a == u"--size") {
            // The pattern covers the whole argument: 1280x820 gives 1280 and 820, while a missing
            // number, a sign or a space leads to the usage text.
            const auto m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(args[++i]);
            if (!m.hasMatch())
                return usage();
            size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        } else {
            return usage();
        }
    }
    if (name.isEmpty() || out.isEmpty())
        return usage();

    // Set before a screen is built, so that animations started during construction already run at
    // scale 0.
    platform::AnimationScale::setFactor(0);
    for (const tools::ScreenshotScreen& screen : tools::screenshotScreens()) {
        if (screen.name != name)
            continue;
        // Belongs to the application and not to the window, so it still exists while the window
        // and its widgets are being destroyed.
        auto* scope = new platform::ProviderScope(&app);
        platform::ProviderScope::setProcessScope(scope);
        QWidget window;
        scope->attachTo(&window);
        // A fixed size keeps the layout from enlarging the window to fit its content, so the
        // picture has the requested size.
        window.setFixedSize(size);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* content = screen.build(*scope, &window);
        layout->addWidget(content);
        window.show();
        // The settle step needs a window that is laid out and on screen, hence this wait and the
        // pause after it. A window that is not exposed in time is reported but still drawn.
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "screenshot: the window was not exposed\n");
        QTest::qWait(50);
        // Screens that are complete once built leave this function empty.
        if (screen.settle)
            screen.settle(content);
        QTest::qWait(100);
        const QImage image = window.grab().toImage();
        // No format is passed, so Qt picks it from the file name's suffix; a name without a known
        // suffix fails here as well.
        if (!image.save(out)) {
            std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(out));
            return 1;
        }
        std::printf("%s\n", qPrintable(out));
        return 0;
    }
    std::fprintf(stderr, "screenshot: no screen named %s (see --list)\n", qPrintable(name));
    return 2;
}
