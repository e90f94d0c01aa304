/*
 * Checks the desired retention setting of FSRS-7 through its three layers: the clamping rule, the
 * controller that caches the value and stores it in the settings table, and the notifier that
 * exposes it as state and saves in the background. The controller is one shared instance, so the
 * fixture clears its cached value around each test. Tests put text straight into the table or save
 * through a layer, then compare the value in memory with the stored text.
 */
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <QThreadPool>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_retention_controller.h"
#include "app/features/algorithm/application/fsrs7_retention_notifier.h"
#include "app/features/algorithm/domain/fsrs7_retention_bounds.h"
#include "platform/state/worker_pool.h"
#include "tests/support/local_database_test.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

class Fsrs7RetentionTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        // Runs after the base class has set up the database, so that the first read in the test
        // fetches from this test's table and not from a value cached earlier.
        Fsrs7RetentionController::instance().resetForTesting();
    }
    void TearDown() override
    {
        // Background saves must finish while the database still exists, so this wait comes before
        // the base class tears it down.
        platform::workerPool().waitForDone();
        Fsrs7RetentionController::instance().resetForTesting();
        LocalDatabaseTest::TearDown();
    }
    static std::string storedText()
    {
        const auto rows = DatabaseService::rawQuery(
            u"SELECT value FROM settings WHERE key = 'fsrs7_desired_retention'"_s);
        return rows.empty() ? std::string("<none>") : rows[0]["value"].get<std::string>();
    }
    static void store(const char* text)
    {
        // Parameter 1 is used for both id and key. The row is written behind the controller's
        // back, so a test has to call this before the first read of the value.
        DatabaseService::database().execute(u"INSERT INTO settings (id, key, value) VALUES (?1, ?1, ?2)"_s,
                                            {"fsrs7_desired_retention", text});
    }
};

TEST(Fsrs7RetentionBounds, Clamp)
{
    struct Case
    {
        double in, out;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Values are rounded to two decimals and kept within 0.7 to 0.98: 0.8549 gives 0.85, 0.905
    // gives 0.91 and 0.99 gives 0.98. NaN and both infinities give the default 0.9 rather than the
    // nearer limit.
    const Case cases[] = {{std::nan(""), 0.9}, {inf, 0.9},     {-inf, 0.9}, {0.5, 0.7},   {0.99, 0.98},
                          {0.857, 0.86},       {0.8549, 0.85}, {0.7, 0.7},  {0.98, 0.98}, {0.905, 0.91}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Fsrs7RetentionBounds::clamp(c.in), c.out);
    }
}

TEST_F(Fsrs7RetentionTest, StoredValueIsUsedFromTheFirstRead)
{
    store("0.85");
    // No load() call: a grading right after start-up sees the stored value.
    EXPECT_EQ(Fsrs7RetentionController::instance().desiredRetention(), 0.85);
}

TEST_F(Fsrs7RetentionTest, StoredValuesThatAreNotNumbersAreIgnored)
{
    store("abc");
    EXPECT_EQ(Fsrs7RetentionController::instance().desiredRetention(), 0.9);
}

TEST_F(Fsrs7RetentionTest, OutOfRangeStoredValueIsClamped)
{
    store("1.5");
    EXPECT_EQ(Fsrs7RetentionController::instance().desiredRetention(), 0.98);
}

TEST_F(Fsrs7RetentionTest, SaveAndReset)
{
    auto& c = Fsrs7RetentionController::instance();
    c.save(0.8549);
    EXPECT_EQ(c.desiredRetention(), 0.85);
    EXPECT_EQ(storedText(), "0.85");
    c.save(1.5);
    EXPECT_EQ(storedText(), "0.98");
    c.reset();
    EXPECT_EQ(c.desiredRetention(), 0.9);
    EXPECT_EQ(storedText(), "0.9");

    // A later process reads what was saved.
    c.save(0.8);
    // Drops the value in memory and leaves the row alone, so the next read has to come from the
    // table.
    c.resetForTesting();
    EXPECT_EQ(c.desiredRetention(), 0.8);
}

TEST_F(Fsrs7RetentionTest, NotifierLoadsThenFollowsSavesAndReset)
{
    store("0.8");
    Fsrs7RetentionNotifier notifier;
    // The notifier starts with the default and the loading flag set; the stored 0.8 arrives later,
    // while qWaitFor runs the event loop.
    EXPECT_EQ(notifier.state(), (Fsrs7RetentionState{0.9, true}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier.state().isLoading; }, 30000));
    EXPECT_EQ(notifier.state(), (Fsrs7RetentionState{0.8, false}));

    notifier.save(0.8549);
    EXPECT_EQ(notifier.state().desiredRetention, 0.85); // before the store is written
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedText() == "0.85"; }, 30000));

    // Quick slider moves end with the last value in the store.
    for (double v : {0.71, 0.72, 0.73, 0.74, 0.75})
        notifier.save(v);
    // Waits until the queued saves are done. They may not leave an earlier value such as 0.74
    // behind, whatever order the workers pick them up in.
    platform::workerPool().waitForDone();
    EXPECT_EQ(storedText(), "0.75");
    EXPECT_EQ(Fsrs7RetentionController::instance().desiredRetention(), 0.75);

    notifier.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifier.state().desiredRetention == 0.9; }, 30000));
    // Read without a further wait, so a reset has to write the row before it changes the state,
    // the reverse of what save does.
    EXPECT_EQ(storedText(), "0.9");
}

} // namespace
} // namespace bw
