/*
 * Verifies an installer's signature and signer name, and hands back a result that owns the open
 * file handle for as long as the file is trusted. check() opens the file, has Windows verify it
 * through that handle, reads the signer from the verification state and then frees that state. A
 * failure closes the handle and leaves a reason in m_error. Moving a result passes the handle on,
 * and release() closes it once.
 */
#include "app/features/app_update/data/installer_signature.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
#endif

namespace bw {

namespace {

#ifdef _WIN32
// Pads to eight digits, so 5 becomes 0x00000005: ten characters and the terminator fit the buffer
// of 16.
std::wstring hex(unsigned long code)
{
    wchar_t text[16] = {};
    swprintf(text, 16, L"0x%08lX", code);
    return text;
}

// The simple display name of the leaf certificate of the first signer.
std::wstring leafSubject(HANDLE state)
{
    // These pointers lead into the verification state, so this must run before check() closes that
    // state.
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!leaf || !leaf->pCert)
        return {};
    // Called without a buffer, it returns the length including the terminator, so 1 means there is
    // no name.
    const DWORD length = CertGetNameStringW(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length <= 1)
        return {};
    std::wstring name(length, L'\0');
    CertGetNameStringW(leaf->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
    // Drops the terminator, which would otherwise make the comparison with the publisher fail.
    name.resize(length - 1);
    return name;
}
#endif

} // namespace

InstallerSignature InstallerSignature::check(const std::wstring& path, const std::wstring& publisher)
{
    InstallerSignature result;
#ifdef _WIN32
    // leafSubject() gives an empty name when it finds none, and an empty publisher would match it.
    if (publisher.empty()) {
        result.m_error = L"no installer publisher is pinned in this build";
        return result;
    }
    // Opened before the check and kept open until the start: nobody can write,
    // rename or delete the file in between.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        result.m_error = L"cannot open the file: " + hex(GetLastError());
        return result;
    }

    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path.c_str();
    // Verification reads through the handle already held instead of opening the path again.
    fileInfo.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (data.hWVTStateData)
        result.m_signer = leafSubject(data.hWVTStateData);
    // The verify call allocates state that this second call frees, whatever the status was.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status != ERROR_SUCCESS)
        result.m_error = L"the signature is missing, invalid or not trusted: "
            + hex(static_cast<unsigned long>(status));
    else if (result.m_signer != publisher)
        result.m_error = L"signed by \"" + result.m_signer + L"\", not by the pinned publisher";
    // An error text marks failure, so m_file is set on success alone.
    if (!result.m_error.empty()) {
        CloseHandle(file);
        return result;
    }
    result.m_file = file;
    result.m_trusted = true;
#else
    static_cast<void>(path);
    static_cast<void>(publisher);
    result.m_error = L"installers are verified only on Windows";
#endif
    return result;
}

// The source is left with no handle and untrusted, so two objects cannot close the same handle.
InstallerSignature::InstallerSignature(InstallerSignature&& other) noexcept
    : m_file(std::exchange(other.m_file, nullptr))
    , m_trusted(std::exchange(other.m_trusted, false))
    , m_error(std::move(other.m_error))
    , m_signer(std::move(other.m_signer))
{
}

InstallerSignature& InstallerSignature::operator=(InstallerSignature&& other) noexcept
{
    if (this != &other) {
        // Closes the handle held so far, which the next line would otherwise overwrite and leak.
        release();
        m_file = std::exchange(other.m_file, nullptr);
        m_trusted = std::exchange(other.m_trusted, false);
        m_error = std::move(other.m_error);
        m_signer = std::move(other.m_signer);
    }
    return *this;
}

InstallerSignature::~InstallerSignature()
{
    release();
}

void InstallerSignature::release()
{
#ifdef _WIN32
    if (m_file)
        CloseHandle(static_cast<HANDLE>(m_file));
#endif
    m_file = nullptr;
}

} // namespace bw
