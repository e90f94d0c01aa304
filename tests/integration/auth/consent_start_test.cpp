#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/app/root/desktop_app.h"
#include "app/features/shell/presentation/privacy_policy_dialog.h"
#include "platform/state/start_gate.h"
#include "platform/state/worker_pool.h"
#include "tests/support/network/service_client_fixture.h"

using namespace Qt::StringLiterals;

namespace bw::test {
namespace {

// A first start on a fresh profile, the whole root view against the fake
// service, with the consent still to be given.
class ConsentStart : public ServiceClientTest
{
protected:
    void SetUp() override
    {
        ServiceClientTest::SetUp();
        platform::ConsentGate::close(); // as the start closes it
    }
    void TearDown() override
    {
        delete m_window;
        platform::workerPool().waitForDone();
        platform::ConsentGate::open();
        ServiceClientTest::TearDown();
    }
    // Lets every job started so far end and its result arrive.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            ASSERT_TRUE(QTest::qWaitFor([] { return platform::workerPool().activeThreadCount() == 0; }, 30000));
        }
    }
    int requests(const std::string& path) const
    {
        int n = 0;
        for (const auto& r : m_fake.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    QWidget* m_window = nullptr;
};

TEST_F(ConsentStart, NothingReachesTheServiceUntilTheUserAgrees)
{
    m_window = new QWidget;
    m_scope.attachTo(m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new DesktopApp(m_window));
    m_window->resize(1000, 700);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));

    PrivacyPolicyDialog* dialog = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (dialog = m_window->findChild<PrivacyPolicyDialog*>()) != nullptr; }, 30000));
    // The window's first activation, then a return to it, with the dialog open.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_TRUE(m_fake.requests().empty()) << m_fake.requests().front().path;

    dialog->findChild<QCheckBox*>(u"privacyAgreeBox"_s)->setChecked(true);
    dialog->findChild<QPushButton*>(u"privacyAgree"_s)->click();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return requests("/api/app-version/check") == 1 && requests("/api/default-data/template") >= 1; }, 30000));
    settle();
    EXPECT_EQ(requests("/api/app-version/check"), 1);
}

} // namespace
} // namespace bw::test
