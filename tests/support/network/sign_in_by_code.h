#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/features/auth/application/auth_notifier.h"
#include "platform/state/worker_pool.h"
#include "tests/support/fake_service/fake_service.h"

namespace bw::test {

// The SMS codes a fake issues, kept for the sign-in that asks for one.
class SmsCodes
{
public:
    explicit SmsCodes(FakeService& fake)
    {
        fake.setSmsCodeListener([this](const std::string&, const std::string& code) {
            std::scoped_lock lock(m_mutex);
            m_last = code;
        });
    }
    [[nodiscard]] std::string last() const
    {
        std::scoped_lock lock(m_mutex);
        return m_last;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_last; // guarded by m_mutex
};

// A sign-in through the notifier as the login page makes it: a code sent,
// then the sign-in with it, each waited for with the work it started.
inline void signInByCode(AuthNotifier& auth, const std::string& phone, const SmsCodes& codes)
{
    const auto settle = [](const std::function<bool()>& until) {
        ASSERT_TRUE(QTest::qWaitFor(until, 30000));
        platform::workerPool().waitForDone();
        QCoreApplication::processEvents();
    };
    std::optional<SignInResult> sent;
    auth.sendCode(QString::fromStdString(phone), [&](const SignInResult& r) { sent = r; });
    settle([&] { return sent.has_value(); });
    ASSERT_EQ(*sent, (SignInResult{std::nullopt, true}));
    std::optional<SignInResult> result;
    auth.loginByCode(QString::fromStdString(phone), QString::fromStdString(codes.last()),
                     [&](const SignInResult& r) { result = r; });
    settle([&] { return result.has_value(); });
    ASSERT_EQ(*result, (SignInResult{std::nullopt, true}));
    ASSERT_EQ(auth.state().status, AuthStatus::authenticated);
}

} // namespace bw::test
