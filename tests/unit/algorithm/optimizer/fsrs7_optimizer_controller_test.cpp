/*
 * Drives the optimizer controller against a real database: rows are written to review_log, an
 * operation is started, and the event loop runs until its Done callback arrives. Saving happens
 * off the test thread, so a gate in the repository can hold a training just before its save while
 * the test loads, switches user or asks for another training. The tests check the controller's
 * state and, through a fresh repository, what was stored. The last one checks that the status
 * provider follows the controller.
 */
#include <atomic>
#include <memory>

#include <QSignalSpy>
#include <QThreadPool>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_training_repository.h"
#include "app/features/algorithm/optimizer/fsrs7_optimizer_controller.h"
#include "platform/state/provider_scope.h"
#include "platform/state/worker_pool.h"
#include "tests/support/algorithm/fsrs7_database_test.h"
#include "tests/support/gate.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;
using Status = Fsrs7OptimizerStatus;

// The real repository, with a gate in front of saving so a test can hold a
// training in flight, and a count of the saves.
class GatedTrainingRepository final : public Fsrs7TrainingRepository
{
public:
    std::optional<Fsrs7ParamProfile> getGlobalProfile(const QString& userId) override
    {
        return m_real.getGlobalProfile(userId);
    }
    void saveGlobalProfile(const Fsrs7ParamProfile& profile) override
    {
        // Set before the gate so a test can wait until the training has reached its save; saves
        // goes up after the gate, so it counts runs that were let through.
        saveEntered = true;
        if (gated)
            m_gate.pass();
        ++saves;
        m_real.saveGlobalProfile(profile);
    }
    void rollbackAll(const QString& userId) override { m_real.rollbackAll(userId); }

    void open() { m_gate.open(); }

    // A plain bool that the worker thread reads, so set it before the training starts. The two
    // members below are atomic because they change while the test thread looks at them.
    bool gated = false;
    std::atomic<bool> saveEntered = false;
    std::atomic<int> saves = 0;

private:
    Fsrs7TrainingRepositoryImpl m_real;
    test::Gate m_gate;
};

class Fsrs7OptimizerControllerTest : public test::Fsrs7DatabaseTest
{
protected:
    void TearDown() override
    {
        // The order matters: a save held at the gate would keep waitForDone() from returning, and
        // a worker still running could use the database while the base class cleans up.
        // m_controller may be empty here, as one test moves it out.
        m_repository->open();
        m_controller.reset();
        platform::workerPool().waitForDone();
        Fsrs7DatabaseTest::TearDown();
    }

    // `rated` live rows of the user spread over tasks, the first `lapses` of
    // them rated Again or Hard, plus one row without a rating.
    static void insertLog(const char* userId, int rated, int lapses)
    {
        DatabaseService::transaction([&](platform::Transaction&) {
            // Runs one past `rated` to add the row without a rating, so with rated = 0 there is
            // still one row, which must not be counted.
            for (int i = 0; i <= rated; ++i) {
                const bool unrated = i == rated;
                // Low ratings alternate 1, 2 and the others 3, 4. For rated = 10 and lapses = 4
                // this gives 1 2 1 2 3 4 3 4 3 4, a retention of 0.6.
                const int rating = unrated ? 0 : i < lapses ? 1 + i % 2 : 3 + i % 2;
                // The first seven rows open the seven tasks, so they carry no delta_t.
                DatabaseService::insert(u"review_log"_s,
                                        Json{{"id", std::string(userId) + "_r" + std::to_string(i)},
                                             {"user_id", userId},
                                             {"task_id", "t" + std::to_string(i % 7)},
                                             {"folder_id", "n"},
                                             {"plan_id", "p"},
                                             {"algorithm_type", 1},
                                             {"grade", unrated ? -1 : rating},
                                             {"rating", unrated ? Json() : Json(rating)},
                                             {"delta_t", i < 7 ? Json() : Json(1.5)},
                                             {"review_time", 1'700'000'000'000LL + i * 86'400'000LL},
                                             {"create_time", 1},
                                             {"update_time", 1}});
            }
        });
    }

    // Starts an operation and spins the event loop until it reports back, for at most 30 seconds.
    // A failed ASSERT leaves this helper, not the calling test. It does not suit a training held
    // at the gate, whose callback cannot come yet.
    void call(void (Fsrs7OptimizerController::*op)(Fsrs7OptimizerController::Done))
    {
        bool done = false;
        (m_controller.get()->*op)([&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 30'000));
    }

    void openGate() { m_repository->open(); }

    // The controller asks for the user through the lambda below, so assigning this acts as a
    // sign-in by someone else.
    QString m_userId = u"u1"_s;
    // Declared before the controller, whose initialiser uses it; members are initialised in this
    // order.
    std::shared_ptr<GatedTrainingRepository> m_repository = std::make_shared<GatedTrainingRepository>();
    std::unique_ptr<Fsrs7OptimizerController> m_controller = std::make_unique<Fsrs7OptimizerController>(
        [this] { return m_userId; }, m_repository);
};

TEST(Fsrs7OptimizerState, CopyWithClearsOnlyOnRequestAndKeepsTheMessage)
{
    Fsrs7ParamProfile profile;
    profile.userId = u"u1"_s;
    const Fsrs7OptimizerState start = Fsrs7OptimizerState{}.copyWith(
        {.globalProfile = profile, .observedRetention = 0.8, .message = u"m"_s});
    EXPECT_EQ(start.requiredReviewCount, 200);

    const Fsrs7OptimizerState kept = start.copyWith({.status = Status::ready});
    EXPECT_EQ(kept.globalProfile, profile);
    EXPECT_EQ(kept.observedRetention, 0.8);
    EXPECT_EQ(kept.message, u"m"_s);

    // A clear flag wins over a value given in the same call.
    const Fsrs7OptimizerState cleared = start.copyWith(
        {.globalProfile = profile, .clearProfile = true, .observedRetention = 0.7, .clearObservedRetention = true});
    EXPECT_FALSE(cleared.globalProfile.has_value());
    EXPECT_FALSE(cleared.observedRetention.has_value());
    EXPECT_EQ(cleared.message, u"m"_s);
}

TEST_F(Fsrs7OptimizerControllerTest, LoadShowsTheCurrentUsersCountProfileAndRetention)
{
    insertLog("u1", 10, 4);
    call(&Fsrs7OptimizerController::load);
    EXPECT_EQ(m_controller->state().status, Status::ready);
    EXPECT_EQ(m_controller->state().reviewLogCount, 10);
    EXPECT_FALSE(m_controller->state().observedRetention.has_value()); // no profile yet

    call(&Fsrs7OptimizerController::train);
    call(&Fsrs7OptimizerController::load);
    ASSERT_TRUE(m_controller->state().globalProfile.has_value());
    EXPECT_EQ(m_controller->state().observedRetention, 0.6);

    // The next user has no profile: nothing of the previous one stays.
    m_userId = u"u2"_s;
    insertLog("u2", 3, 0);
    call(&Fsrs7OptimizerController::load);
    EXPECT_EQ(m_controller->state().status, Status::ready);
    EXPECT_EQ(m_controller->state().reviewLogCount, 3);
    EXPECT_FALSE(m_controller->state().globalProfile.has_value());
    EXPECT_FALSE(m_controller->state().observedRetention.has_value());
}

TEST_F(Fsrs7OptimizerControllerTest, ADatabaseFailureEndsInError)
{
    // Without the table both operations fail, and each must still call back and leave an error
    // state with its own prefix, for a failed load or a failed training, rather than stay busy.
    DatabaseService::database().execute(u"DROP TABLE review_log"_s);
    call(&Fsrs7OptimizerController::load);
    EXPECT_EQ(m_controller->state().status, Status::error);
    EXPECT_TRUE(m_controller->state().message.value_or(QString()).startsWith(u"加载失败: "_s));

    call(&Fsrs7OptimizerController::train);
    EXPECT_EQ(m_controller->state().status, Status::error);
    EXPECT_TRUE(m_controller->state().message.value_or(QString()).startsWith(u"训练失败: "_s));
    EXPECT_EQ(m_repository->saves, 0);
}

TEST_F(Fsrs7OptimizerControllerTest, TrainingStoresTheProfileAndSaysWhetherItConverged)
{
    struct Case
    {
        const char* user;
        int rated;
        const char* message;
        bool converged;
    };
    // The flag turns at 200 reviews. The short cases speak of temporary weights, the long one of
    // personal ones, and the sample count is shown uncapped as 250/200. User c has one unrated row
    // and still gets a profile; it stays last because the check after the loop reads its state.
    const Case cases[] = {
        {"a", 150, "已应用临时权重（复习记录不足 200 条）。 训练样本：150/200", false},
        {"b", 250, "个性化权重已应用。 训练样本：250/200", true},
        {"c", 0, "已应用临时权重（复习记录不足 200 条）。 训练样本：0/200", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        m_userId = QString::fromUtf8(c.user);
        insertLog(c.user, c.rated, c.rated / 5);
        call(&Fsrs7OptimizerController::train);
        const Fsrs7OptimizerState& s = m_controller->state();
        EXPECT_EQ(s.status, Status::ready);
        EXPECT_EQ(s.message, QString::fromUtf8(c.message));
        EXPECT_EQ(s.reviewLogCount, c.rated);
        // Read through a new repository, so the profile comes from storage, not from the
        // controller.
        const auto stored = Fsrs7TrainingRepositoryImpl().getGlobalProfile(m_userId);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->id, m_userId + u"_fsrs7_global"_s);
        EXPECT_EQ(stored->scopeId, u""_s);
        EXPECT_EQ(stored->trainerVersion, u"fsrs_rs_v1"_s);
        EXPECT_EQ(stored->reviewCount, c.rated);
        EXPECT_EQ(stored->converged, c.converged);
        EXPECT_EQ(stored->weights.size(), 34u);
        EXPECT_EQ(s.globalProfile, stored);
    }
    // With no review at all the trainer's fallback retention is shown.
    EXPECT_EQ(m_controller->state().observedRetention, 0.5);
}

TEST_F(Fsrs7OptimizerControllerTest, OnlyOneTrainingRunsEvenWhenALoadShowsReadyMeanwhile)
{
    insertLog("u1", 30, 5);
    m_repository->gated = true;
    QSignalSpy progress(m_controller.get(), &Fsrs7OptimizerController::trainingProgress);
    bool firstDone = false;
    // Started without call(), which would wait for a callback that cannot come while the gate is
    // shut.
    m_controller->train([&firstDone] { firstDone = true; });
    EXPECT_EQ(m_controller->state().status, Status::training);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_repository->saveEntered.load(); }, 30'000));

    call(&Fsrs7OptimizerController::train); // ignored, answered at once
    call(&Fsrs7OptimizerController::load);
    // The load refreshes the count but must not overwrite the status; a state of ready here would
    // hide the run that is still held.
    EXPECT_EQ(m_controller->state().status, Status::training);
    EXPECT_EQ(m_controller->state().reviewLogCount, 30);
    call(&Fsrs7OptimizerController::train); // still ignored after the load

    // Progress arrives while the run is held, up to its last step. A tick may
    // have told of an earlier step while the trainer was still running.
    const auto reachedTheEnd = [&progress] {
        return !progress.isEmpty() && progress.last().at(0).toInt() == progress.last().at(1).toInt();
    };
    ASSERT_TRUE(QTest::qWaitFor(reachedTheEnd, 30'000));
    EXPECT_GT(progress.last().at(1).toInt(), 0);

    openGate();
    ASSERT_TRUE(QTest::qWaitFor([&firstDone] { return firstDone; }, 30'000));
    EXPECT_EQ(m_controller->state().status, Status::ready);
    EXPECT_EQ(m_repository->saves, 1);
}

TEST_F(Fsrs7OptimizerControllerTest, WeightsGoToTheAccountThatStartedTheTraining)
{
    insertLog("u1", 40, 8);
    m_repository->gated = true;
    bool done = false;
    m_controller->train([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_repository->saveEntered.load(); }, 30'000));
    m_userId = u"u2"_s; // signed in as someone else meanwhile
    openGate();
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 30'000));

    // The account is fixed when the training starts, so the save that was waiting at the gate
    // still lands under u1.
    const auto stored = Fsrs7TrainingRepositoryImpl().getGlobalProfile(u"u1"_s);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->reviewCount, 40);
    EXPECT_FALSE(Fsrs7TrainingRepositoryImpl().getGlobalProfile(u"u2"_s).has_value());
    // The state shows the account signed in now.
    EXPECT_EQ(m_controller->state().status, Status::ready);
    EXPECT_EQ(m_controller->state().reviewLogCount, 0);
    EXPECT_FALSE(m_controller->state().globalProfile.has_value());
}

TEST_F(Fsrs7OptimizerControllerTest, RollbackRestoresTheDefaults)
{
    insertLog("u1", 20, 2);
    call(&Fsrs7OptimizerController::train);
    ASSERT_TRUE(m_controller->state().globalProfile.has_value());

    call(&Fsrs7OptimizerController::rollback);
    // Rollback removes the stored profile and the retention shown with it, but the review count
    // stays.
    const Fsrs7OptimizerState& s = m_controller->state();
    EXPECT_EQ(s.status, Status::ready);
    EXPECT_EQ(s.message, u"已恢复默认参数"_s);
    EXPECT_FALSE(s.globalProfile.has_value());
    EXPECT_FALSE(s.observedRetention.has_value());
    EXPECT_EQ(s.reviewLogCount, 20);
    EXPECT_FALSE(Fsrs7TrainingRepositoryImpl().getGlobalProfile(u"u1"_s).has_value());
}

TEST_F(Fsrs7OptimizerControllerTest, TheTrainingStatusFollowsTheOptimizer)
{
    platform::ProviderScope scope;
    // Leaves m_controller empty, so reset() in TearDown has nothing to do.
    std::shared_ptr<Fsrs7OptimizerController> controller = std::move(m_controller);
    scope.overrideWithValue(fsrs7OptimizerProvider, controller);
    EXPECT_EQ(scope.read(fsrs7TrainingStatusProvider).status, Status::idle);

    insertLog("u1", 5, 1);
    bool done = false;
    controller->load([&done] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 30'000));
    // The same read now gives the loaded state, so the provider does not stay at the idle value it
    // returned first.
    EXPECT_EQ(scope.read(fsrs7TrainingStatusProvider), controller->state());
    EXPECT_EQ(scope.read(fsrs7TrainingStatusProvider).reviewLogCount, 5);
}

} // namespace
} // namespace bw
