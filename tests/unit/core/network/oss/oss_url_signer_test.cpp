/*
 * Checks how OssUrlSigner turns an image address into a signed one while keeping requests few. A
 * scripted repository stands in for the service, counts the requests and can hold one open, so the
 * tests can tell an answer from the cache, a shared request and a new one apart by the count. They
 * cover concurrent callers, the limit on attempts and the different ways a request can fail.
 */
#include <atomic>
#include <thread>

#include <QTest>

#include <gtest/gtest.h>

#include "app/core/network/oss/oss_url_signer.h"
#include "tests/support/gate.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

const QString address = QStringLiteral("https://oss.example/images/a.png");

// Answers from a script and counts the requests; can hold a request open.
class ScriptedRepository final : public OssRepository
{
public:
    std::function<std::map<QString, QString>()> answer = [] {
        return std::map<QString, QString>{{address, address + QStringLiteral("?sig=1")}};
    };
    // Atomic because a signer thread raises it while the test thread polls it.
    std::atomic<int> requests = 0;
    test::Gate* gate = nullptr; // a request waits here while set

    std::map<QString, QString> presignUrls(const QStringList&) override
    {
        // Counted before the gate, so a test can see that a request is under way while it is still
        // held open.
        ++requests;
        if (gate)
            gate->pass();
        return answer();
    }
};

TEST(OssUrlSigner, ConcurrentCallersShareOneRequest)
{
    auto repo = std::make_shared<ScriptedRepository>();
    OssUrlSigner signer(repo);
    test::Gate gate;
    repo->gate = &gate;
    std::optional<QString> first, second;
    std::thread a([&] { first = signer.resolve(address, false); });
    // The second caller may start only once the first request is open, and the gate may open only
    // once the second has joined it. Otherwise the second could be served from the cache, and a
    // count of 1 would prove nothing about sharing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return repo->requests.load() == 1; }, 30000));
    std::thread b([&] { second = signer.resolve(address, false); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return signer.joinedFlights() == 1; }, 30000));
    gate.open();
    a.join();
    b.join();
    EXPECT_EQ(repo->requests.load(), 1);
    EXPECT_EQ(first, std::optional<QString>(address + QStringLiteral("?sig=1")));
    EXPECT_EQ(second, first);
}

TEST(OssUrlSigner, CachesAndGivesUpAfterThreeAttempts)
{
    auto repo = std::make_shared<ScriptedRepository>();
    OssUrlSigner signer(repo);
    EXPECT_EQ(signer.resolve(address, false), std::optional<QString>(address + QStringLiteral("?sig=1")));
    EXPECT_EQ(signer.resolve(address, false), std::optional<QString>(address + QStringLiteral("?sig=1")));
    // The second call was answered from the cache. Passing true skips the cache, so the next two
    // calls bring the count to 3, and the first request counts towards the limit of three.
    EXPECT_EQ(repo->requests.load(), 1);
    (void)signer.resolve(address, true);
    (void)signer.resolve(address, true);
    EXPECT_EQ(repo->requests.load(), 3);
    EXPECT_EQ(signer.resolve(address, true), std::nullopt); // a fourth attempt is never made
    EXPECT_EQ(repo->requests.load(), 3);
    // Giving up on fresh requests does not discard the cached address.
    EXPECT_EQ(signer.resolve(address, false), std::optional<QString>(address + QStringLiteral("?sig=1")));
}

TEST(OssUrlSigner, AnUnknownAddressIsGivenUpAtOnceAndAnUnchangedOneMayBeRetried)
{
    auto repo = std::make_shared<ScriptedRepository>();
    OssUrlSigner signer(repo);
    repo->answer = [] { return std::map<QString, QString>{}; };
    EXPECT_EQ(signer.resolve(address, false), std::nullopt);
    EXPECT_EQ(signer.resolve(address, false), std::nullopt);
    // An answer that leaves the address out is final: the second call gives up without asking
    // again.
    EXPECT_EQ(repo->requests.load(), 1);

    const QString other = QStringLiteral("https://oss.example/images/b.png");
    repo->answer = [other] { return std::map<QString, QString>{{other, other}}; };
    // Here the service returns the address unsigned. That yields nothing, but unlike a missing
    // entry it leaves the address open to another attempt, which succeeds below.
    EXPECT_EQ(signer.resolve(other, false), std::nullopt);
    repo->answer = [other] { return std::map<QString, QString>{{other, other + QStringLiteral("?sig=2")}}; };
    EXPECT_EQ(signer.resolve(other, false), std::optional<QString>(other + QStringLiteral("?sig=2")));

    const QString failing = QStringLiteral("https://oss.example/images/c.png");
    repo->answer = []() -> std::map<QString, QString> { throw AppException(QStringLiteral("down")); };
    // The exception stays inside resolve and comes out as an empty result. The count of 4 is one
    // request for the unknown address, two for b.png and one for this.
    EXPECT_EQ(signer.resolve(failing, false), std::nullopt);
    EXPECT_EQ(repo->requests.load(), 4);
}

} // namespace
} // namespace bw
