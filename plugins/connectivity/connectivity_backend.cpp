/*
 * Answers which kinds of connection are active, through one exported C function that calls the
 * caller's sink once per kind. Qt's network information back end is asked first, and it yields
 * exactly one kind. When it cannot be loaded or does not know the reachability, the network
 * interfaces are listed instead, which can yield several.
 */
#include "plugins/connectivity/connectivity_backend.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

using namespace Qt::StringLiterals;

namespace {

// Loaded on the first question, not at start: the back end may talk to the
// system's network service over D-Bus.
QNetworkInformation* networkInformation()
{
    // The static keeps the first result for the life of the process, null included, so a failed
    // load is not tried again.
    static QNetworkInformation* info = [] {
        return QNetworkInformation::loadDefaultBackend() ? QNetworkInformation::instance() : nullptr;
    }();
    return info;
}

QString kindOf(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Wifi:
        return u"wifi"_s;
    case QNetworkInterface::Ethernet:
        return u"ethernet"_s;
    case QNetworkInterface::CanBus:
    case QNetworkInterface::Phonet:
    case QNetworkInterface::Ieee80216:
    case QNetworkInterface::Ieee802154:
    case QNetworkInterface::SixLoWPAN:
        return u"mobile"_s;
    default:
        return u"other"_s;
    }
}

// Without a back end that knows reachability: every interface that is up,
// running, not loopback and has an address counts as a connection.
QStringList fromInterfaces()
{
    QStringList kinds;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack) || nic.addressEntries().isEmpty())
            continue;
        const QString kind = kindOf(nic.type());
        // Two Ethernet adapters give one "ethernet": the answer lists kinds, not interfaces.
        if (!kinds.contains(kind))
            kinds << kind;
    }
    return kinds.isEmpty() ? QStringList{u"none"_s} : kinds;
}

QString kindOf(QNetworkInformation::TransportMedium medium)
{
    switch (medium) {
    case QNetworkInformation::TransportMedium::WiFi:
        return u"wifi"_s;
    case QNetworkInformation::TransportMedium::Ethernet:
        return u"ethernet"_s;
    case QNetworkInformation::TransportMedium::Cellular:
        return u"mobile"_s;
    default:
        return u"other"_s;
    }
}

QStringList currentKinds()
{
    const QNetworkInformation* info = networkInformation();
    // Unknown reachability is no answer, so it must be tested before the cases below, which would
    // otherwise report a connection of kind "other".
    if (info == nullptr || info->reachability() == QNetworkInformation::Reachability::Unknown)
        return fromInterfaces();
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {u"none"_s};
    return {kindOf(info->transportMedium())};
}

} // namespace

// C linkage keeps the exported name unmangled, so that the lookup by plain string finds it.
extern "C" Q_DECL_EXPORT void bw_connectivity_kinds(BwConnectivitySink sink, void* context)
{
    for (const QString& kind : currentKinds()) {
        // The named array keeps the bytes alive until the sink returns; a sink that wants them
        // longer has to copy them.
        const QByteArray bytes = kind.toUtf8();
        sink(context, bytes.constData(), std::size_t(bytes.size()));
    }
}
