#pragma once

// Real places a file cannot be written to, for tests of how the application
// says so: a folder this thread may not write even as root, and a small
// volume that can be filled.

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QString>
#include <QTemporaryDir>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bw::test {

// While it lives, the calling thread obeys file permissions even when the
// process runs as root: the rights to pass them are dropped from the
// thread's effective set and given back at the end. Other threads keep them.
class WithoutFileOverride
{
public:
    WithoutFileOverride()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            dropped[0].effective &= ~(1U << cap);
        m_dropped = syscall(SYS_capset, &m_header, dropped) == 0;
    }
    ~WithoutFileOverride()
    {
        if (m_dropped)
            (void)syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

// A memory-backed volume of a fixed size mounted on a temporary folder, where
// the process may mount one (as root); otherwise isMounted() is false.
class SmallVolume
{
public:
    explicit SmallVolume(qint64 bytes)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallVolume()
    {
        if (m_mounted)
            (void)::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString path() const { return m_dir.path(); }

    // Writes a file of zeros until the volume has no room left.
    void fill() const
    {
        QFile filler(QDir(m_dir.path()).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(64 * 1024, '\0');
        while (filler.write(block) == block.size() && filler.flush()) { }
        // Whatever is left is smaller than a block.
        const QByteArray byte(1, '\0');
        while (filler.write(byte) == 1 && filler.flush()) { }
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

} // namespace bw::test
