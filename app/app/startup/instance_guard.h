#pragma once

#include <memory>

#include <QFileSystemWatcher>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace bw {

// One running application per data folder: two on one database would each
// write over what the other keeps in memory. The first start holds a lock file
// beside the database for as long as it runs; a later start on the same folder
// finds it held, asks the holder to the front through a second file the holder
// watches, and goes no further. A lock left by a process that no longer runs
// is taken over.
class InstanceGuard final : public QObject
{
    Q_OBJECT
public:
    static inline const QString lockFileName = QStringLiteral("brindlewick.lock");
    static inline const QString frontFileName = QStringLiteral("brindlewick.front");

    // This process's guard on folder, or none when another process runs on it
    // (which has then been asked to the front). A folder that cannot hold the
    // lock (not writable, say) gets a guard that holds nothing: the database
    // open that follows tells the user why the folder cannot be used.
    [[nodiscard]] static std::unique_ptr<InstanceGuard> claim(const QString& folder);

    ~InstanceGuard() override;

    [[nodiscard]] bool holdsLock() const { return m_lock != nullptr; }

signals:
    // A later start on the folder asked for the window.
    void frontRequested();

private:
    InstanceGuard(std::unique_ptr<QLockFile> lock, const QString& frontFile);

    std::unique_ptr<QLockFile> m_lock;
    QString m_frontFile;
    QFileSystemWatcher m_watcher;
};

} // namespace bw
