/*
 * Lays a thin SQLite VFS over the default one, so that writes can be refused on demand while other
 * calls reach the real file layer. shimOpen opens the real file behind a small header and gives
 * SQLite the shim's method table, whose methods find the real file through that header. FullDisk
 * registers the layer once per process; it stays registered after the object is gone, and only the
 * flag is reset.
 */
#include "tests/support/sqlite/full_disk.h"

#include <atomic>
#include <cassert>
#include <cstring>

#include <sqlite3.h>

namespace bw::test {

namespace {

// Atomic, since a connection on another thread may write while the test changes it.
std::atomic<bool> s_full{false};
sqlite3_vfs* s_real = nullptr;
// SQLite keeps a pointer to a registered VFS, so this needs static storage.
sqlite3_vfs s_vfs;
bool s_registered = false;

// The real file follows the shim's header in the same allocation.
struct ShimFile
{
    // Has to come first: SQLite passes a pointer to this member, and realOf casts it back to the
    // whole ShimFile.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* f)
{
    return reinterpret_cast<ShimFile*>(f)->real;
}

int shimWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    // Checked on each write, before the real layer is touched, so a refused write leaves no
    // partial data.
    if (s_full.load())
        return SQLITE_FULL;
    return realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
}

int shimClose(sqlite3_file* f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}
int shimRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), data, amount, offset);
}
int shimTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file* f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int shimUnlock(sqlite3_file* f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int shimCheckReservedLock(sqlite3_file* f, int* out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file* f, int op, void* arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file* f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int shimDeviceCharacteristics(sqlite3_file* f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
// The shared-memory calls serve the WAL index and go straight through, so the full-disk flag does
// not affect them.
int shimShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int shimShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void shimShmBarrier(sqlite3_file* f)
{
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int shimShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
// No memory-mapped pages: every page goes through xRead and xWrite.
int shimFetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    // SQLITE_OK with a null page tells SQLite to read the page through xRead instead.
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

// Version 3 of the table is the one that has xFetch and xUnfetch; the shared-memory methods came
// with version 2.
const sqlite3_io_methods s_methods = {
    3,
    shimClose,
    shimRead,
    shimWrite,
    shimTruncate,
    shimSync,
    shimFileSize,
    shimLock,
    shimUnlock,
    shimCheckReservedLock,
    shimFileControl,
    shimSectorSize,
    shimDeviceCharacteristics,
    shimShmMap,
    shimShmLock,
    shimShmBarrier,
    shimShmUnmap,
    shimFetch,
    shimUnfetch,
};

int shimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    // With 8-byte pointers the header takes 16 bytes, so the real file starts at offset 16.
    shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(ShimFile));
    shim->base.pMethods = nullptr;
    const int rc = s_real->xOpen(s_real, name, shim->real, flags, outFlags);
    // SQLite calls xClose after a failed open too if pMethods is set, so the shim sets its own
    // exactly when the real layer did.
    if (shim->real->pMethods)
        shim->base.pMethods = &s_methods;
    return rc;
}

} // namespace

FullDisk::FullDisk()
{
    // Once the shim is the default, sqlite3_vfs_find(nullptr) would return the shim itself and
    // shimOpen would call itself without end, so the set-up must not run again.
    if (!s_registered) {
        s_real = sqlite3_vfs_find(nullptr);
        assert(s_real);
        s_vfs = *s_real;
        s_vfs.zName = "bw_full_disk";
        // SQLite allocates this many bytes per file: a real size of 120 behind a 16-byte header
        // gives 136.
        s_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + s_real->szOsFile;
        s_vfs.xOpen = shimOpen;
        s_vfs.pNext = nullptr;
        // The real layer's own data stays its own: every other call goes to it.
        s_vfs.pAppData = s_real->pAppData;
        // The 1 makes it the default VFS, used by connections opened without naming one.
        s_registered = sqlite3_vfs_register(&s_vfs, 1) == SQLITE_OK;
    }
    s_full = false;
}

FullDisk::~FullDisk()
{
    // Files still open through the shim can write again afterwards.
    s_full = false;
}

void FullDisk::setFull(bool full)
{
    s_full = full;
}

} // namespace bw::test
