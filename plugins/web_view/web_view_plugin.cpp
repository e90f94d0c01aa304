#include "plugins/web_view/web_view_plugin.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>
#include <QUrl>
#include <QWidget>

#include "engine/plugin_registrar.h"
#include "plugins/plugin_arguments.h"

using namespace Qt::StringLiterals;
using bw::engine::MethodCall;
using bw::engine::MethodResult;

// Qt's own setter of the context every later one shares with; the web engine
// sets it the same way when it has to make that context itself.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace bw::plugins {

namespace {

using CreateWebView = QWidget* (*)(const char* allowedOrigin);

// The web engine draws through contexts shared with one global context, which
// must exist before it is loaded. Qt would make it at start, before the first
// frame, loading the GL driver (on many machines a software one of tens of
// MiB) for every start; it is made here as Qt makes it, when first needed.
bool ensureSharedGlContext()
{
    // Not the attribute as well: set once the application object exists it
    // only earns a warning, and the engine reads the context.
    if (QOpenGLContext::globalShareContext() != nullptr)
        return true;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    // Without GL the engine cannot draw and may hang the application.
    if (!context->create()) {
        delete context;
        return false;
    }
    qt_gl_set_global_share_context(context);
    // Before the platform integration goes, as Qt releases its own.
    qAddPostRoutine([] {
        delete QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
    });
    return true;
}

// The engine ends the whole process when run as root with its sandbox on; it
// is not started then (the sandbox stays on).
bool sandboxAllowsStart()
{
#ifdef Q_OS_UNIX
    const bool sandboxOff = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
        || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(u"--no-sandbox"_s);
    return ::geteuid() != 0 || sandboxOff;
#else
    return true;
#endif
}

CreateWebView backend()
{
    static CreateWebView create = []() -> CreateWebView {
        if (!sandboxAllowsStart() || !ensureSharedGlContext())
            return nullptr;
        // Beside the program, never from the current folder. Kept for the
        // process: the engine's code must stay mapped while any view lives.
        static QLibrary* const library = new QLibrary(
            QDir(QCoreApplication::applicationDirPath()).filePath(u"web_view_backend"_s));
        library->setLoadHints(QLibrary::PreventUnloadHint);
        return reinterpret_cast<CreateWebView>(library->resolve(webViewBackendSymbol));
    }();
    return create;
}

bool isWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

MethodResult load(QWidget* view, const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isWebPage(url))
        return MethodResult::error(u"bad_url"_s, u"only http and https pages can be shown"_s);
    view->setProperty("url", url);
    return MethodResult::success(true);
}

} // namespace

void registerWebViewPlugin(engine::PluginRegistrar* registrar)
{
    registrar->setMethodHandler(u"web_view"_s, [](const MethodCall& call) {
        const QVariantMap args = argumentMap(call.arguments);
        if (call.method == u"createView"_s) {
            const CreateWebView create = backend();
            if (create == nullptr)
                return MethodResult::error(u"unavailable"_s, u"the web view is not available"_s);
            // The view stays on the origin of its first page unless told otherwise.
            const QString url = textArgument(args, u"url"_s);
            QString origin = textArgument(args, u"allowedOrigin"_s);
            if (origin.isEmpty() && !url.isEmpty())
                origin = QUrl(url, QUrl::StrictMode)
                             .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                             .toString();
            QWidget* view = create(origin.toUtf8().constData());
            if (!url.isEmpty()) {
                if (MethodResult r = load(view, url); !r.isSuccess()) {
                    delete view;
                    return r;
                }
            }
            return MethodResult::success(QVariant::fromValue<QObject*>(view));
        }
        if (call.method == u"loadUrl"_s) {
            auto* view = qobject_cast<QWidget*>(args.value(u"view"_s).value<QObject*>());
            if (view == nullptr)
                return MethodResult::error(u"bad_arguments"_s, u"no view"_s);
            return load(view, textArgument(args, u"url"_s));
        }
        return MethodResult::notImplemented();
    });
}

} // namespace bw::plugins
