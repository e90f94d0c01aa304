#include <chrono>
#include <future>

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/credentials/credential_store.h"

namespace bw {
namespace {

// Its own program: once the loop has ended it stays ended for the process.
TEST(CredentialStoreAfterQuit, AWorkersCallFailsInsteadOfWaitingForTheEndedLoop)
{
    // A limit far beyond the guard below: only the quit can end the call in time.
    platform::KeychainCredentialStore store(QStringLiteral("BrindlewickQuitTest"), std::chrono::hours(1));
    std::promise<void> loopEnded;
    std::future<bool> failed = std::async(std::launch::async, [&store, ended = loopEnded.get_future()]() mutable {
        ended.wait();
        try {
            (void)store.read(QStringLiteral("access_token"));
            return false;
        } catch (const platform::CredentialStoreException&) {
            return true;
        }
    });

    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    loopEnded.set_value();

    ASSERT_EQ(failed.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the call hangs after quit";
    EXPECT_TRUE(failed.get());
}

} // namespace
} // namespace bw
