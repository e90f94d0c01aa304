/*
 * Reads the shell's build-time addresses and phone text, and checks by scheme, host and port
 * whether a URL belongs to the document site.
 */
#include "app/features/shell/presentation/shell_settings.h"

#include "app/core/network/loopback_override.h"
#include "app/features/shell/presentation/loopback_address.h"

namespace bw {

QString ShellSettings::documentBaseUrl()
{
    QString base = addressWithLoopbackOverride("BW_TEST_DOCUMENT_BASE_URL", QStringLiteral(BW_DOCUMENT_BASE_URL));
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString ShellSettings::documentUrl(const QString& path)
{
    return documentBaseUrl() + path;
}

QString ShellSettings::servicePhone()
{
    return QStringLiteral(BW_SERVICE_PHONE);
}

QString ShellSettings::reportSite()
{
    return QStringLiteral(BW_REPORT_SITE);
}

bool ShellSettings::isInAppDocument(const QUrl& url)
{
    const QUrl base(documentBaseUrl(), QUrl::StrictMode);
    // QUrl::port() gives -1 when no port is written, so ":443" does not match a base without it.
    if (!url.isValid() || !base.isValid() || url.host().isEmpty() || url.host() != base.host()
        || url.port() != base.port() || url.scheme() != base.scheme())
        return false;
    if (url.scheme() == u"https")
        return true;
    return url.scheme() == u"http" && (isLoopbackAddress(url.host()) || url.host() == u"localhost");
}

} // namespace bw
