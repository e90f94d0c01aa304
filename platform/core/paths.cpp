/*
 * Finds the documents and temporary folders and joins paths. The override is shared by the whole
 * process, so a mutex guards each read and write of it.
 */
#include "platform/core/paths.h"

#include <mutex>

#include <QDir>
#include <QStandardPaths>

namespace bw::platform {

namespace {
std::mutex s_mutex;
QString s_documentsOverride; // guarded by s_mutex
} // namespace

QString documentsDir()
{
    {
        std::scoped_lock lock(s_mutex);
        if (!s_documentsOverride.isEmpty())
            return s_documentsOverride;
    }
    // A variable set to empty text counts as unset.
    const QString fromEnv = qEnvironmentVariable("BW_DOCUMENTS_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void setDocumentsDirOverride(const QString& path)
{
    std::scoped_lock lock(s_mutex);
    s_documentsOverride = path;
}

QString temporaryDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QString joinPath(const QString& folder, const QString& name)
{
    // An absolute name comes back as it is, without the folder.
    return QDir(folder).filePath(name);
}

} // namespace bw::platform
