/*
 * Copies an installer into a newly made folder with restricted access and returns the path of the
 * copy. The folder is created with its access rules already in place, then the file is streamed
 * into it in chunks, and a failed copy removes both again. Windows and POSIX each bring their own
 * versions of the same helpers, and the public function at the end runs them in one order for
 * both.
 */
#include "app/features/app_update/data/installer_copy.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bw {

namespace {

// Bounds the memory used, whatever the size of the installer.
constexpr std::size_t chunkBytes = 256 * 1024;

std::string freshFolderName()
{
    std::random_device random;
    // Two 32-bit draws form one 64-bit number. The cast comes before the shift because shifting a
    // 32-bit value by 32 is undefined. A value of 1 gives update-0000000000000001, 23 characters,
    // which fits the buffer.
    const std::uint64_t value = (std::uint64_t(random()) << 32) | random();
    char name[32] = {};
    std::snprintf(name, sizeof(name), "update-%016llx", static_cast<unsigned long long>(value));
    return name;
}

#ifdef _WIN32
// Call it right after the failing call, since a later system call may overwrite the code. Error 5
// reads as 0x00000005 after the text.
std::string lastError(const char* what)
{
    char text[96] = {};
    std::snprintf(text, sizeof(text), "%s: 0x%08lX", what, GetLastError());
    return text;
}

// The SDDL form of the user this process runs as.
std::optional<std::wstring> currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return std::nullopt;
    DWORD size = 0;
    // This first call has no buffer and only fetches the size; the second one fills the buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::optional<std::wstring> result;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            // Copied into the string before the system's buffer is freed.
            result = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return result;
}

// Full access for the user, the system and administrators, inherited by what
// is made inside, and nothing inherited from the parent.
bool makePrivateFolder(const std::filesystem::path& folder, std::string& error)
{
    const std::optional<std::wstring> user = currentUserSid();
    if (!user) {
        error = lastError("cannot read the current user");
        return false;
    }
    // P blocks inheritance from the parent, OICI passes each entry on to files and subfolders, and
    // FA grants full access. SY is the system and BA the administrators.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        error = lastError("cannot make the folder's access list");
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {DWORD(sizeof(SECURITY_ATTRIBUTES)), descriptor, FALSE};
    // Passing the descriptor at creation leaves no moment with looser access. The call fails if
    // the name already exists.
    const bool made = CreateDirectoryW(folder.c_str(), &attributes) != FALSE;
    if (!made)
        error = lastError("cannot make the private folder");
    LocalFree(descriptor);
    return made;
}

bool copyFile(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error)
{
    // Sharing only reads keeps others from writing to or deleting the source while it is being
    // copied.
    HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
        error = lastError("cannot open the installer");
        return false;
    }
    // CREATE_NEW fails on an existing file, and a share mode of 0 keeps others out until the
    // handle is closed.
    HANDLE out = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        error = lastError("cannot make the copy");
        CloseHandle(in);
        return false;
    }
    std::vector<char> buffer(chunkBytes);
    bool ok = true;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(in, buffer.data(), DWORD(buffer.size()), &read, nullptr)) {
            error = lastError("cannot read the installer");
            ok = false;
            break;
        }
        // A successful read of zero bytes marks the end of the file.
        if (read == 0)
            break;
        DWORD written = 0;
        if (!WriteFile(out, buffer.data(), read, &written, nullptr) || written != read) {
            error = lastError("cannot write the copy");
            ok = false;
            break;
        }
    }
    CloseHandle(out);
    CloseHandle(in);
    return ok;
}

void removeCopy(const std::filesystem::path& target, const std::filesystem::path& folder)
{
    // The file goes first, because only an empty folder can be removed.
    DeleteFileW(target.c_str());
    RemoveDirectoryW(folder.c_str());
}
#else
std::string lastError(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool makePrivateFolder(const std::filesystem::path& folder, std::string& error)
{
    // Mode 0700 is set at creation, and the umask can only take bits away. An existing path of any
    // kind makes mkdir fail.
    if (mkdir(folder.c_str(), S_IRWXU) == 0)
        return true;
    error = lastError("cannot make the private folder");
    return false;
}

// One write may take only part of the data, so this loops until nothing is left: if 100000 of
// 262144 bytes are taken, the next round starts there with 162144 to go. A write interrupted by a
// signal is retried.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool copyFile(const std::filesystem::path& source, const std::filesystem::path& target, std::string& error)
{
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = lastError("cannot open the installer");
        return false;
    }
    // O_EXCL refuses a name that already exists, including a symbolic link, and only the owner may
    // read or write the new file.
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        error = lastError("cannot make the copy");
        close(in);
        return false;
    }
    std::vector<char> buffer(chunkBytes);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = lastError("cannot read the installer");
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.data(), std::size_t(n))) {
            error = lastError("cannot write the copy");
            ok = false;
            break;
        }
    }
    // Some file systems report a failed write only at close, so the copy counts as complete only
    // once this succeeds. An earlier error keeps its own text.
    if (close(out) != 0 && ok) {
        error = lastError("cannot write the copy");
        ok = false;
    }
    close(in);
    return ok;
}

void removeCopy(const std::filesystem::path& target, const std::filesystem::path& folder)
{
    unlink(target.c_str());
    rmdir(folder.c_str());
}
#endif

} // namespace

std::optional<std::filesystem::path> copyInstallerPrivately(const std::filesystem::path& source,
                                                            const std::filesystem::path& parent, std::string& error)
{
    const std::filesystem::path folder = parent / freshFolderName();
    // Nothing is removed here: if the name was taken, the folder belongs to someone else.
    if (!makePrivateFolder(folder, error))
        return std::nullopt;
    // Keeping the file name also keeps its extension, which decides whether msiexec is used to
    // start it.
    const std::filesystem::path target = folder / source.filename();
    if (!copyFile(source, target, error)) {
        // Also right when the target was never created: deleting it then fails harmlessly and the
        // empty folder still goes.
        removeCopy(target, folder);
        return std::nullopt;
    }
    return target;
}

} // namespace bw
