/*
 * Takes the host out of each address in a table and checks whether it counts as loopback and as
 * part of a private network.
 */
#include <QUrl>

#include <gtest/gtest.h>

#include "platform/http/transport.h"

namespace bw::platform::http {
namespace {

// Plain http goes to a model server on the user's own network only: the
// host is read from the address as the transport reads it.
TEST(PlainHttpHosts, OnlyLoopbackAndPrivateNetworkAddressesCount)
{
    struct Case
    {
        const char* url;
        bool loopback;
        bool privateNetwork;
    };
    // The ranges are tried at their edges: 172.16 and 172.31 are private, 172.15 and 172.32 are
    // not. A name such as 10.0.0.1.example.com merely begins like a private address and must be
    // refused. The loopback hosts here count as private too.
    const Case cases[] = {
        {"http://127.0.0.1:8080/v1", true, true},
        {"http://localhost/v1", true, true},
        {"http://[::1]:11434/v1", true, true},
        {"http://10.0.0.7/v1", false, true},
        {"http://172.16.0.1/v1", false, true},
        {"http://172.31.255.254/v1", false, true},
        {"http://192.168.1.20:11434/v1", false, true},
        {"http://169.254.10.1/v1", false, true},
        {"http://[fd12:3456::1]/v1", false, true},
        {"http://[fc00::1]/v1", false, true},
        {"http://[fe80::1]/v1", false, true},
        {"http://172.15.0.1/v1", false, false},
        {"http://172.32.0.1/v1", false, false},
        {"http://192.169.0.1/v1", false, false},
        {"http://11.0.0.1/v1", false, false},
        {"http://8.8.8.8/v1", false, false},
        {"http://[2001:db8::1]/v1", false, false},
        {"http://[fec0::1]/v1", false, false},
        {"http://10.0.0.1.example.com/v1", false, false},
        {"http://192.168.1.20.nip.io/v1", false, false},
        {"http://my-nas.local/v1", false, false},
        {"http://api.example.com/v1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QString host = QUrl(QString::fromUtf8(c.url)).host();
        EXPECT_EQ(isLoopbackHost(host), c.loopback);
        EXPECT_EQ(isPrivateNetworkHost(host), c.privateNetwork);
    }
}

} // namespace
} // namespace bw::platform::http
