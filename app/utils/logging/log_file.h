#pragma once

#include <mutex>

#include <QString>

#include "platform/core/time_units.h"

namespace bw {

// The day's log file under Documents/logs, rolled over when it grows past 5 MiB.
class LogFile
{
public:
    static constexpr qint64 rollOverBytes = 5 * 1024 * 1024;
    static constexpr qint64 maxAgeSeconds = 7 * platform::secondsPerDay;

    // Creates the folder, names the day's file and removes old files.
    void init();
    // Appends line + "\n"; a failure is reported on the console and the line is lost.
    void write(const QString& line);

    [[nodiscard]] QString folderPath() const;
    [[nodiscard]] QString currentFilePath() const;

private:
    static QString dateText();
    void cleanOldLogs() const;

    mutable std::mutex m_mutex;
    QString m_folder;      // guarded by m_mutex
    QString m_currentFile; // guarded by m_mutex
};

} // namespace bw
