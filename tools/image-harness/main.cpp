// image-harness [--serve PORT] [--url URL] [--screenshot FILE]
// A window with one image of each source kind and failing ones, for looking
// at the image views. --serve runs a loopback image server with the picture
// at /harness.png (and uses it as --url); --screenshot saves the window once
// every view has settled and exits.
#include <algorithm>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/images/image_view.h"
#include "app/core/network/oss/oss_url_signer.h"
#include "platform/core/app_exception.h"
#include "platform/state/provider_scope.h"
#include "tests/support/images/image_server.h"

using namespace Qt::StringLiterals;

namespace {

// A view that is still loading after this long no longer holds up the screenshot. The poll runs
// about every 100 ms, so the first tick at or past 15000 ms saves the window as it is.
constexpr int settleLimitMs = 15000;

// Encodes in memory: QBuffer writes straight into the byte array, so nothing has to be flushed
// before the return. The result is raw PNG bytes, which the callers hand to the server or turn
// into Base64 for a data: address.
QByteArray encoded(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QWidget* cell(const QString& caption, bw::ImageBox* view)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    auto* label = new QLabel(caption);
    // Plain text keeps a caption with angle brackets from being taken as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(u"font-size: 15px; color: #333;"_s);
    layout->addWidget(label);
    // The left alignment keeps the view at its own width instead of filling the grid cell, and the
    // stretch below it takes the spare height, so caption and image stay together at the top.
    layout->addWidget(view, 0, Qt::AlignLeft);
    layout->addStretch();
    return box;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serve(u"serve"_s, u"Serve /harness.png on 127.0.0.1:PORT."_s, u"PORT"_s);
    const QCommandLineOption url(u"url"_s, u"Network image address."_s, u"URL"_s);
    const QCommandLineOption screenshot(u"screenshot"_s, u"Save the window to FILE and exit."_s, u"FILE"_s);
    parser.addOptions({serve, url, screenshot});
    parser.process(app);

    // Declared outside the branch so that the server lives until the event loop has ended; the
    // views fetch from it only while the loop runs.
    std::unique_ptr<bw::test::ImageServer> server;
    QString networkUrl = parser.value(url);
    if (parser.isSet(serve)) {
        server = std::make_unique<bw::test::ImageServer>(parser.value(serve).toInt());
        QImage picture = bw::test::testPicture(320, 200, QColor(0x4A, 0x90, 0xE2));
        // The painter is a temporary and ends with this statement, so the picture is finished
        // before it is encoded on the next line.
        QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, u"http"_s);
        server->put("/harness.png", encoded(picture).toStdString());
        // Replaces an address given with --url when both options are set.
        networkUrl = QString::fromStdString(server->url("/harness.png"));
        std::printf("serving %s\n", qPrintable(networkUrl));
    }

    // No account here: re-signing finds no signer and the error view stays.
    bw::platform::ProviderScope scope;
    scope.overrideWith(bw::ossUrlSignerProvider, [](bw::platform::Ref&) -> std::shared_ptr<bw::OssUrlSigner> {
        throw bw::AppException(u"未登录"_s);
    });

    // Must outlive the event loop, because the directory and the local picture in it are removed
    // when this object is destroyed.
    QTemporaryDir scratch;
    // The name holds a space and Chinese characters, so the local file cell also shows how such a
    // path is handled.
    const QString localPath = scratch.filePath(u"本地 图片.png"_s);
    bw::test::testPicture(240, 160, QColor(0x7E, 0xD3, 0x21)).save(localPath, "PNG");
    const QString dataUrl = u"data:image/png;base64,"_s
        + QString::fromLatin1(encoded(bw::test::testPicture(120, 120, QColor(0xF5, 0xA6, 0x23))).toBase64());

    QWidget window;
    window.setWindowTitle(u"图片预览"_s);
    window.setStyleSheet(u"background: white;"_s);
    scope.attachTo(&window);
    auto* grid = new QGridLayout(&window);
    const auto view = [](const QString& source) {
        return bw::createImageView(source, 240.0, 150.0, bw::ImageFit::contain);
    };
    std::vector<bw::ImageBox*> views;
    // Keeps a plain pointer to the view for the settling check below. Ownership goes to Qt: the
    // layouts make the view a child of its cell and the cell a child of the window.
    const auto add = [&](int row, int column, const QString& caption, const QString& source) {
        bw::ImageBox* v = view(source);
        views.push_back(v);
        grid->addWidget(cell(caption, v), row, column);
    };
    // Without --url or --serve this cell gets an address on port 9 and, with nothing listening
    // there, fails like the unreachable one in the second row.
    add(0, 0, u"网络图片（http，经缓存）"_s, networkUrl.isEmpty() ? u"http://127.0.0.1:9/none.png"_s : networkUrl);
    add(0, 1, u"内联图片（data:）"_s, dataUrl);
    add(0, 2, u"本地文件"_s, localPath);
    add(1, 0, u"无法加载：服务器不可达"_s, u"http://127.0.0.1:9/missing.png"_s);
    // The @ sign is not in the Base64 alphabet, so this address has the right form but no
    // decodable picture.
    add(1, 1, u"无法加载：Base64 无效"_s, u"data:image/png;base64,@@@"_s);
    add(1, 2, u"无法加载：共享路径"_s, u"\\\\server\\share\\a.png"_s);
    window.resize(860, 480);
    window.show();

    QElapsedTimer elapsed;
    elapsed.start();
    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        auto* poll = new QTimer(&window);
        // The locals of main can be captured by reference because the loop runs inside main. The
        // file name is copied, since it belongs to this block, which is left before the first
        // tick.
        QObject::connect(poll, &QTimer::timeout, &window, [&, file] {
            const bool settled = std::all_of(views.begin(), views.end(), [](const bw::ImageBox* v) {
                return v->status() != bw::ImageBox::Status::loading;
            });
            if (!settled && elapsed.elapsed() < settleLimitMs)
                return;
            window.grab().save(file);
            app.quit();
        });
        poll->start(100);
    }
    return app.exec();
}
