/*
 * Compares two parsed addresses part by part and answers false at the first part that rules the
 * address out.
 */
#include "app/core/network/service_origin.h"

namespace bw {

bool isServiceAddress(const QUrl& address, const QString& baseUrl)
{
    const QUrl base(baseUrl);
    if (!address.isValid() || !base.isValid() || address.isRelative())
        return false;
    if (address.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (address.host().compare(base.host(), Qt::CaseInsensitive) != 0)
        return false;
    // A missing port counts as the base scheme's default, so under https an address naming 443
    // matches a base naming none.
    const int defaultPort = base.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (address.port(defaultPort) != base.port(defaultPort))
        return false;
    if (!address.userInfo().isEmpty())
        return false;
    QString basePath = base.path();
    // With the slash dropped here and added back below, base /api admits /api and /api/x but not
    // /apix.
    if (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    if (basePath.isEmpty())
        return true;
    const QString path = address.path();
    return path == basePath || path.startsWith(basePath + QLatin1Char('/'));
}

} // namespace bw
