#pragma once

#include <string>

namespace bw {

// The code-signature check an installer passes before it is started. Plain
// C++ and Win32, so the Windows toolchain builds it on its own.
//
// On Windows the file must carry an embedded signature that the system's
// trust verification accepts (no UI, revocation checked along the whole
// chain), and the leaf certificate must name exactly the pinned publisher.
// While a trusted result lives, the file stays open without write or delete
// sharing, so the file checked is the file that starts. Elsewhere, and with
// no publisher pinned, nothing is ever trusted.
class InstallerSignature final
{
public:
    [[nodiscard]] static InstallerSignature check(const std::wstring& path, const std::wstring& publisher);

    InstallerSignature(InstallerSignature&& other) noexcept;
    InstallerSignature& operator=(InstallerSignature&& other) noexcept;
    InstallerSignature(const InstallerSignature&) = delete;
    InstallerSignature& operator=(const InstallerSignature&) = delete;
    ~InstallerSignature();

    [[nodiscard]] bool trusted() const { return m_trusted; }
    // Why it is not trusted; empty when it is.
    [[nodiscard]] const std::wstring& error() const { return m_error; }
    // The leaf certificate's subject name, when a signature was read.
    [[nodiscard]] const std::wstring& signer() const { return m_signer; }

private:
    InstallerSignature() = default;
    void release();

    void* m_file = nullptr; // a Windows file handle while trusted
    bool m_trusted = false;
    std::wstring m_error;
    std::wstring m_signer;
};

} // namespace bw
