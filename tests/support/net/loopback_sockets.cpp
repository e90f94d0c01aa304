/*
 * Gives network tests local endpoints that stall or refuse, and a throwaway TLS identity, so they
 * need no outside host. Both socket helpers go through bindLoopback, which lets the kernel choose
 * the port and reports it back. SilentListener then listens and keeps its socket until
 * destruction, while closedLoopbackPort closes it and hands out the bare number.
 */
#include "tests/support/net/loopback_sockets.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace bw::test {

namespace {

int bindLoopback(int fd)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("bind failed");
    // Port 0 left the choice to the kernel, so the number is known once getsockname has rewritten
    // addr.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace

SilentListener::SilentListener()
    : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
{
    // A small receive buffer makes a large upload stall quickly.
    int small = 4096;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    m_port = bindLoopback(m_fd);
    ::listen(m_fd, 16);
}

SilentListener::~SilentListener()
{
    ::close(m_fd);
}

int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = bindLoopback(fd);
    ::close(fd); // bound, never listened: the port is free and refuses
    return port;
}

// The folder must already exist, since fopen creates files but not directories; earlier files of
// the same names are overwritten.
SelfSignedCertificate writeSelfSignedCertificate(const std::string& folder)
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    // X.509 counts versions from zero, so 2 means v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equal to subject makes it self-signed. The fields have to be set before X509_sign,
    // because the signature covers them.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());

    SelfSignedCertificate out{folder + "/cert.pem", folder + "/key.pem"};
    FILE* c = std::fopen(out.certPath.c_str(), "wb");
    FILE* k = std::fopen(out.keyPath.c_str(), "wb");
    if (!c || !k)
        throw std::runtime_error("cannot write certificate files");
    PEM_write_X509(c, cert);
    // With no cipher given the key is written unencrypted, so it loads without a passphrase.
    PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(c);
    std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace bw::test
