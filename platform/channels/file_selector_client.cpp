/*
 * Asks the file picker plug-in for one or several files. Both calls send the same map of accepted
 * type groups and then filter the untyped answer, so callers receive only text paths.
 */
#include "platform/channels/file_selector_client.h"

#include <utility>

#include <QVariantList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace bw::platform {

FileSelectorClient::FileSelectorClient(ChannelInvoker invoker)
    : m_channel(QString::fromLatin1(fileSelectorChannel), std::move(invoker))
{
}

namespace {

QVariantMap pickerArguments(const QList<FileTypeGroup>& acceptedTypeGroups)
{
    QVariantList groups;
    // The keys are part of the message the plug-in receives, so they must match what it reads.
    for (const FileTypeGroup& g : acceptedTypeGroups)
        groups << QVariantMap{{u"label"_s, g.label}, {u"extensions"_s, g.extensions}};
    return QVariantMap{{u"acceptedTypeGroups"_s, groups}};
}

} // namespace

std::optional<QString> FileSelectorClient::openFile(const QList<FileTypeGroup>& acceptedTypeGroups) const
{
    const QVariant picked = m_channel.call(u"openFile"_s, pickerArguments(acceptedTypeGroups));
    // A null answer and one that cannot become text both count as no choice.
    if (picked.isNull() || !picked.canConvert<QString>())
        return std::nullopt;
    return picked.toString();
}

QStringList FileSelectorClient::openFiles(const QList<FileTypeGroup>& acceptedTypeGroups) const
{
    const QVariant picked = m_channel.call(u"openFiles"_s, pickerArguments(acceptedTypeGroups));
    QStringList paths;
    // An answer that is not a list converts to an empty one, so the result is empty too.
    for (const QVariant& path : picked.toList()) {
        // Unusable entries are dropped one by one; the rest keep their order.
        if (path.canConvert<QString>() && !path.toString().isEmpty())
            paths << path.toString();
    }
    return paths;
}

} // namespace bw::platform
