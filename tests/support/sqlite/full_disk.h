#pragma once

namespace bw::test {

// While one lives, every write of the process's SQLite files is answered as
// a full disk answers it (SQLITE_FULL from the file layer, as the ENOSPC of a
// write gives), whatever the file's free pages: a write that would have fit
// in a page the file already has fails too, which a page-count cap cannot
// give. Reads go on. Files opened before the first one lived are not
// affected, so build it before the database opens. One at a time.
class FullDisk
{
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // The disk fills or has room again; it starts with room.
    static void setFull(bool full);
};

} // namespace bw::test
