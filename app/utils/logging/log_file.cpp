/*
 * Holds one current log file: init() sets the folder and file name, write() appends to it, and
 * stale files are deleted during init(). One mutex guards both paths and also spans each whole
 * write. Until init() has set a name, a written line is dropped.
 */
#include "app/utils/logging/log_file.h"

#include <cstdio>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/core/paths.h"

using namespace Qt::StringLiterals;

namespace bw {

QString LogFile::dateText()
{
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s);
}

void LogFile::init()
{
    const QString folder = platform::documentsDir() + u"/logs"_s;
    QDir().mkpath(folder);
    {
        std::scoped_lock lock(m_mutex);
        m_folder = folder;
        m_currentFile = folder + u"/app_"_s + dateText() + u".log"_s;
    }
    // Runs after the lock is released: folderPath() takes the same non-recursive mutex, so a call
    // inside the block would deadlock.
    cleanOldLogs();
}

void LogFile::cleanOldLogs() const
{
    const QString folder = folderPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-maxAgeSeconds);
    // Files directly in the folder count whatever their name; age is judged by last modification.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified() < cutoff)
            QFile::remove(entry.absoluteFilePath());
    }
}

void LogFile::write(const QString& line)
{
    // One writer at a time: records come from the UI thread and from workers,
    // and interleaved appends would tear lines apart.
    std::scoped_lock lock(m_mutex);
    if (m_currentFile.isEmpty())
        return;
    // The size is checked before the append, so the last line may carry a file past the limit.
    if (QFileInfo current(m_currentFile); current.exists() && current.size() >= rollOverBytes) {
        m_currentFile = m_folder + u"/app_"_s + dateText() + u'_' + QString::number(QDateTime::currentMSecsSinceEpoch())
            + u".log"_s;
    }
    QFile file(m_currentFile);
    const QByteArray bytes = (line + u'\n').toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size()) {
        const QByteArray report = (u"日志写入失败: "_s + file.errorString() + u'\n').toUtf8();
        std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
        std::fflush(stdout);
    }
}

QString LogFile::folderPath() const
{
    std::scoped_lock lock(m_mutex);
    return m_folder;
}

QString LogFile::currentFilePath() const
{
    std::scoped_lock lock(m_mutex);
    return m_currentFile;
}

} // namespace bw
