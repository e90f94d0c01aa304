/*
 * Chooses between a built-in service address and a loopback one read from the environment.
 */
#include "app/core/network/loopback_override.h"

#include <QUrl>

namespace bw {

QString addressWithLoopbackOverride([[maybe_unused]] const char* variable, const QString& builtIn)
{
#ifdef BW_TEST_SERVICE_OVERRIDE
    const QString fromEnv = qEnvironmentVariable(variable);
    const QUrl url(fromEnv, QUrl::StrictMode);
    const bool loopback = url.host() == u"127.0.0.1" || url.host() == u"::1" || url.host() == u"localhost";
    // The path must be empty, so even a trailing slash after the port makes the built-in address
    // win.
    if (url.isValid() && loopback && (url.scheme() == u"http" || url.scheme() == u"https") && url.path().isEmpty())
        return fromEnv;
#endif
    return builtIn;
}

} // namespace bw
