/*
 * Checks which hosts count as loopback addresses, first with a fixed table and then with random
 * hosts compared against QHostAddress. Both pass each host through a parsed URL first, because the
 * function is given what QUrl makes of it.
 */
#include "app/features/shell/presentation/loopback_address.h"

#include <random>

#include <QHostAddress>
#include <QUrl>

#include <gtest/gtest.h>

using namespace bw;
using namespace Qt::StringLiterals;

namespace {

// The host as the in-app page's check sees it: through a parsed URL.
QString hostOf(const QString& host)
{
    // An IPv6 address needs brackets inside a URL, or its colons would read as a port. Hosts that
    // strict parsing rejects become an empty string.
    const QString bracketed = host.contains(u':') ? u'[' + host + u']' : host;
    const QUrl url(u"http://"_s + bracketed + u"/"_s, QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

} // namespace

TEST(LoopbackAddress, TellsAddressesOfThisMachineFromNamesAndOtherAddresses)
{
    struct Case
    {
        QString host;
        bool loopback;
    };
    const Case cases[] = {
        {u"127.0.0.1"_s, true},
        {u"127.255.255.254"_s, true},
        {u"127.1"_s, true}, // a URL writes it out as 127.0.0.1
        {u"0x7f.0.0.1"_s, true},
        {u"::1"_s, true},
        {u"0:0:0:0:0:0:0:1"_s, true},
        {u"::1%25lo"_s, true},
        {u"::ffff:127.0.0.1"_s, true},
        {u"::FFFF:7f00:1"_s, true},
        {u"128.0.0.1"_s, false},
        {u"126.255.255.255"_s, false},
        {u"0127.0.0.1"_s, false}, // octal: 87.0.0.1
        {u"127.0.0.08"_s, false}, // not octal, so a name
        {u"127.0.0.256"_s, false},
        {u"127.0.0.1."_s, false},
        {u"127.0.0.1.example"_s, false},
        {u"localhost"_s, false}, // a name, allowed by its own rule
        {u"loopback"_s, false},
        {u"::"_s, false},
        {u"::2"_s, false},
        {u"1::1"_s, false},
        {u"::127.0.0.1"_s, false},
        {u"::ffff:128.0.0.1"_s, false},
        {u"::fffe:127.0.0.1"_s, false},
        {u"fe80::1%25lo"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        EXPECT_EQ(isLoopbackAddress(hostOf(c.host)), c.loopback);
    }
}

// Generated hosts, near-addresses mostly, each judged as Qt's own address
// class judges it.
TEST(LoopbackAddress, AgreesWithQtsAddressClassOnGeneratedHosts)
{
    // The fixed seed gives the same hosts on each run, so a failure can be repeated.
    std::mt19937 random(17);
    const QString prefixes[] = {u"127."_s, u"::ffff:127."_s, u"::1"_s, u"::ffff:"_s, u"0:0:0:0:0:ffff:"_s, u"::"_s, {}};
    // Repeated characters are drawn more often, here the dot and below the colon, which yields
    // more strings shaped like addresses.
    const QString v4Letters = u"0123456789..x"_s;
    const QString v6Letters = u"0123456789abcdefABCDEF::::.%1"_s;
    int loopbacks = 0;
    for (int i = 0; i < 200'000; ++i) {
        const bool v6 = random() % 2 == 0;
        const QString& letters = v6 ? v6Letters : v4Letters;
        QString host = prefixes[random() % std::size(prefixes)];
        for (int n = 1 + int(random() % 14); n > 0; --n)
            host += letters[random() % letters.size()];
        if (v6 && !host.contains(u':'))
            host.prepend(u"::"_s);
        const QString parsed = hostOf(host.replace(u"%"_s, u"%25"_s));
        // Most random strings may fail to parse; those say nothing about the check and are
        // skipped.
        if (parsed.isEmpty())
            continue;
        const bool expected = QHostAddress(parsed).isLoopback();
        loopbacks += expected ? 1 : 0;
        ASSERT_EQ(isLoopbackAddress(parsed), expected) << parsed.toStdString();
    }
    // Guards against a run that agrees merely because hardly any loopback address was generated.
    EXPECT_GT(loopbacks, 1000); // the hosts reach the addresses that matter
}
