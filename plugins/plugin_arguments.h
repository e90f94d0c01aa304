#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Reading the arguments of a channel call; absent or mistyped values read as
// the fallback, so a malformed call cannot crash a plug-in.
namespace bw::plugins {

inline QVariantMap argumentMap(const QVariant& arguments)
{
    return arguments.toMap();
}

inline double numberArgument(const QVariantMap& map, const QString& key, double fallback = 0)
{
    bool ok = false;
    const double v = map.value(key).toDouble(&ok);
    return ok ? v : fallback;
}

inline QString textArgument(const QVariantMap& map, const QString& key)
{
    return map.value(key).toString();
}

inline bool flagArgument(const QVariantMap& map, const QString& key, bool fallback = false)
{
    return map.contains(key) ? map.value(key).toBool() : fallback;
}

} // namespace bw::plugins
