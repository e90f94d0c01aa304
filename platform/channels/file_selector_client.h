#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/channels/channel_client.h"

namespace bw::platform {

inline constexpr auto fileSelectorChannel = "file_selector";

// Files the picker offers: a label and extensions without the dot.
struct FileTypeGroup
{
    QString label;
    QStringList extensions;
};

// The platform's file picker. Calls wait for the user and must be made on the
// UI thread; a failing plug-in throws ChannelException.
class FileSelectorClient
{
public:
    explicit FileSelectorClient(ChannelInvoker invoker);

    // The path of one existing file, or none when the user cancelled.
    [[nodiscard]] std::optional<QString> openFile(const QList<FileTypeGroup>& acceptedTypeGroups) const;
    // The paths of the existing files chosen, in the picker's order; empty when cancelled.
    [[nodiscard]] QStringList openFiles(const QList<FileTypeGroup>& acceptedTypeGroups) const;

private:
    ChannelClient m_channel;
};

} // namespace bw::platform
