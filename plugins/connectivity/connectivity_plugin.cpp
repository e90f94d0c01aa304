/*
 * Answers the "check" method by loading the network module on the first call and collecting what
 * its C function reports into a string list. The lookup happens once, and its outcome serves every
 * later call. A module that cannot be used becomes an empty optional, and the channel turns that
 * into an "unavailable" error.
 */
#include "plugins/connectivity/connectivity_plugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "engine/plugin_registrar.h"
#include "plugins/connectivity/connectivity_backend.h"

using namespace Qt::StringLiterals;
using bw::engine::MethodCall;
using bw::engine::MethodResult;

namespace bw::plugins {

namespace {

BwConnectivityKinds backend()
{
    static const BwConnectivityKinds kinds = [] {
        // Beside the program, never from the current folder.
        QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(u"connectivity_backend"_s));
        // The resolved pointer is kept for the whole process, so the module's code must stay
        // mapped.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        return reinterpret_cast<BwConnectivityKinds>(library.resolve(bwConnectivityKindsName));
    }();
    return kinds;
}

} // namespace

std::optional<QStringList> currentConnectivity()
{
    const BwConnectivityKinds kinds = backend();
    if (kinds == nullptr)
        return std::nullopt;
    QStringList answer;
    // A lambda without captures converts to the plain function pointer the C interface takes, so
    // the list travels through context.
    kinds(
        [](void* context, const char* data, std::size_t size) {
            static_cast<QStringList*>(context)->append(QString::fromUtf8(data, qsizetype(size)));
        },
        &answer);
    return answer;
}

void registerConnectivityPlugin(engine::PluginRegistrar* registrar)
{
    registrar->setMethodHandler(u"connectivity"_s, [](const MethodCall& call) {
        if (call.method != u"check"_s)
            return MethodResult::notImplemented();
        if (const std::optional<QStringList> kinds = currentConnectivity())
            return MethodResult::success(*kinds);
        return MethodResult::error(u"unavailable"_s, u"the connectivity check is not available"_s);
    });
}

} // namespace bw::plugins
