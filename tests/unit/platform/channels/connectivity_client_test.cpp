#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "platform/channels/connectivity_client.h"

using namespace Qt::StringLiterals;

namespace bw::platform {
namespace {

// The plug-in behind the channel lives on the UI thread; the online check asks
// it from workers.
TEST(ConnectivityClient, AWorkersQuestionIsAnsweredOnTheUiThread)
{
    auto askedOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    const ConnectivityClient client([askedOn](const QString&, const QString&, const QVariant&) {
        *askedOn = QThread::currentThread();
        return ChannelReply::success(QStringList{u"wifi"_s});
    });

    std::future<std::vector<QString>> kinds = std::async(std::launch::async, [&] { return client.check(); });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return kinds.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    EXPECT_EQ(kinds.get(), std::vector<QString>{u"wifi"_s});
    EXPECT_EQ(askedOn->load(), QCoreApplication::instance()->thread());

    // From the UI thread itself it is asked directly.
    EXPECT_EQ(client.check(), std::vector<QString>{u"wifi"_s});
}

TEST(ConnectivityClient, ABusyUiThreadFailsTheQuestionInsteadOfHangingTheWorker)
{
    const ConnectivityClient client(
        [](const QString&, const QString&, const QVariant&) { return ChannelReply::success(QStringList{u"wifi"_s}); },
        std::chrono::milliseconds(50));
    std::future<bool> failed = std::async(std::launch::async, [&] {
        try {
            (void)client.check();
            return false;
        } catch (const ChannelException&) {
            return true;
        }
    });
    // The UI thread does not serve its loop meanwhile.
    EXPECT_TRUE(failed.get());
    // The late question still runs harmlessly once the loop turns.
    QCoreApplication::processEvents();
}

} // namespace
} // namespace bw::platform
