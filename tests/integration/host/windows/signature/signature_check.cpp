// Runs the installer signature check on one file and says what it decided,
// and whether the file could be opened for writing while the check held it.
// With a third argument the file is first copied into a private folder made
// there, as the update does, and the copy is checked; the folder's access
// list is reported too.
//   signature_check.exe FILE PUBLISHER [COPY_PARENT]
// Exit 0: trusted; 1: refused; 2: bad use.
#include <cstdio>
#include <filesystem>
#include <string>

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include "app/features/app_update/data/installer_copy.h"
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

// The folder's access list as SDDL, or the reason it could not be read.
std::wstring accessList(const std::filesystem::path& folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor)
        != ERROR_SUCCESS)
        return L"unreadable";
    wchar_t* text = nullptr;
    std::wstring result = L"unconvertible";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: signature_check FILE PUBLISHER [COPY_PARENT]\n", stderr);
        return 2;
    }
    std::filesystem::path file = argv[1];
    if (argc == 4) {
        std::string error;
        const auto copy = bw::copyInstallerPrivately(file, argv[3], error);
        std::printf("copied=%d\n", copy ? 1 : 0);
        if (!copy) {
            std::printf("copy_error=%s\n", error.c_str());
            return 1;
        }
        file = *copy;
        std::printf("copy=%ls\n", file.c_str());
        std::printf("folder_access=%ls\n", accessList(file.parent_path()).c_str());
    }
    const bw::InstallerSignature signature = bw::InstallerSignature::check(file.wstring(), argv[2]);
    std::printf("trusted=%d\n", signature.trusted() ? 1 : 0);
    std::printf("signer=%ls\n", signature.signer().c_str());
    std::printf("error=%ls\n", signature.error().c_str());
    std::printf("writable_while_held=%d\n", writable(file.c_str()) ? 1 : 0);
    return signature.trusted() ? 0 : 1;
}
