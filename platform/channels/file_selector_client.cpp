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

std::optional<QString> FileSelectorClient::openFile(const QList<FileTypeGroup>& acceptedTypeGroups) const
{
    QVariantList groups;
    for (const FileTypeGroup& g : acceptedTypeGroups)
        groups << QVariantMap{{u"label"_s, g.label}, {u"extensions"_s, g.extensions}};
    const QVariant picked = m_channel.call(u"openFile"_s, QVariantMap{{u"acceptedTypeGroups"_s, groups}});
    if (picked.isNull() || !picked.canConvert<QString>())
        return std::nullopt;
    return picked.toString();
}

} // namespace bw::platform
