// Runs the installer signature check on one file and says what it decided,
// and whether the file could be opened for writing while the check held it.
//   signature_check.exe FILE PUBLISHER
// Exit 0: trusted; 1: refused; 2: bad use.
#include <cstdio>

#include <windows.h>

#include "app/features/app_update/data/installer_signature.h"

namespace {

bool writable(const wchar_t* path)
{
    HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fputs("usage: signature_check FILE PUBLISHER\n", stderr);
        return 2;
    }
    const bw::InstallerSignature signature = bw::InstallerSignature::check(argv[1], argv[2]);
    std::printf("trusted=%d\n", signature.trusted() ? 1 : 0);
    std::printf("signer=%ls\n", signature.signer().c_str());
    std::printf("error=%ls\n", signature.error().c_str());
    std::printf("writable_while_held=%d\n", writable(argv[1]) ? 1 : 0);
    return signature.trusted() ? 0 : 1;
}
