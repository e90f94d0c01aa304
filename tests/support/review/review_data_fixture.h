/*
 * Gives database tests a fixed time zone, a clock they can move, and helpers that build, insert
 * and read rows as JSON. SetUp runs the base fixture's set-up and then installs the clock in
 * TimeClock; TearDown drains the thread pool before it puts the real clock back and hands over to
 * the base. The row builders only make JSON: insertRow writes it, while journal and count read the
 * database back through SQL.
 */
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QThreadPool>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/time/time_clock.h"
#include "app/core/time/time_clock_controller.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

namespace bw::test {

using Json = nlohmann::ordered_json;

// An application clock that stands where the test puts it.
class FixedClock final : public TimeClock
{
public:
    explicit FixedClock(QDateTime now)
        : m_now(std::move(now))
    {
    }
    [[nodiscard]] QDateTime now() const override
    {
        // Threads of a pool may ask for the time while the test moves it, so the copy is made
        // under the lock.
        std::scoped_lock lock(m_mutex);
        return m_now;
    }
    void set(QDateTime now)
    {
        std::scoped_lock lock(m_mutex);
        m_now = std::move(now);
    }
    // now() and set() take the lock one after the other; holding it here as well would deadlock,
    // as the mutex is not recursive.
    void advanceMs(qint64 ms) { set(now().addMSecs(ms)); }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now; // guarded by m_mutex
};

inline QDateTime localTime(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    // Without a zone argument QDateTime uses local time, so under Asia/Shanghai localTime(2025, 1,
    // 31, 15, 0) is 07:00 UTC.
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

inline qint64 ms(const QDateTime& t)
{
    return t.toMSecsSinceEpoch();
}

// A temporary Documents folder with the real database, local time pinned to a
// zone without daylight saving, and an application clock the test controls.
class ReviewDataTest : public LocalDatabaseTest
{
protected:
    // Runs once before the suite's first test. tzset makes the C library read the new TZ, which
    // then stays set for the process.
    static void SetUpTestSuite()
    {
        ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
    }

    void SetUp() override
    {
        LocalDatabaseTest::SetUp();
        m_clock = std::make_shared<FixedClock>(localTime(2025, 1, 31, 15, 0));
        TimeClock::setInstance(m_clock);
    }

    void TearDown() override
    {
        // Pool tasks may still use the clock and the database, so they finish before either is
        // taken away.
        m_pool.waitForDone();
        TimeClockController::instance().resetForTesting();
        TimeClock::setInstance(std::make_shared<RealTimeClock>());
        LocalDatabaseTest::TearDown();
    }

    [[nodiscard]] qint64 appNow() const { return ms(m_clock->now()); }

    static void insertRow(const char* table, const Json& row)
    {
        DatabaseService::insert(QString::fromLatin1(table), row);
    }

    // A live task row of user u1 with the given columns over these defaults.
    static Json taskRow(const Json& overrides)
    {
        Json row = {{"id", "t1"},
                    {"user_id", "u1"},
                    {"plan_id", "p1"},
                    {"folder_id", "n1"},
                    {"current_stage", 0},
                    {"stability", 1.0},
                    {"difficulty", 5.0},
                    {"review_count", 0},
                    {"lapse_count", 0},
                    {"last_grade", -1},
                    {"consecutive_successes", 0},
                    {"version", 1},
                    {"algorithm_type", 1},
                    {"create_time", 1000},
                    {"update_time", 1000}};
        // An override replaces the default of the same key and adds a key that has none: {"id":
        // "t2"} changes the id and leaves the other columns as above.
        for (const auto& [key, value] : overrides.items())
            row[key] = value;
        return row;
    }

    static Json planRow(const Json& overrides)
    {
        Json row = {{"id", "p1"},     {"user_id", "u1"},           {"plan_name", "计划"},
                    {"stages", "[]"}, {"plan_type", "ebbinghaus"}, {"target_r", 0.9},
                    {"version", 1},   {"create_time", 1000},       {"update_time", 1000}};
        for (const auto& [key, value] : overrides.items())
            row[key] = value;
        return row;
    }

    static Json noteRow(const char* id, const char* title)
    {
        return {{"id", id},  {"user_id", "u1"},     {"folder_name", title}, {"parent_id", "root"},
                {"type", 1}, {"create_time", 1000}, {"update_time", 1000}};
    }

    static Json taskColumns(const char* id) { return rowOf("user_plan_task", id); }

    // (entity_type, entity_id, operation) of every journal row of u1, oldest first.
    static std::vector<std::tuple<std::string, std::string, std::string>> journal()
    {
        std::vector<std::tuple<std::string, std::string, std::string>> out;
        for (const Json& row : DatabaseService::rawQuery(
                 QStringLiteral("SELECT entity_type, entity_id, operation FROM sync_items WHERE user_id = 'u1'"
                                " ORDER BY rowid")))
            out.emplace_back(row["entity_type"].get<std::string>(), row["entity_id"].get<std::string>(),
                             row["operation"].get<std::string>());
        return out;
    }

    static qint64 count(const char* sql)
    {
        // Takes the first column of the first row, so the statement must give at least one row, as
        // SELECT COUNT(*) does.
        return DatabaseService::rawQuery(QString::fromUtf8(sql)).front().begin()->get<qint64>();
    }

    // Shared with TimeClock, so moving it here moves the application's time too.
    std::shared_ptr<FixedClock> m_clock;
    // Derived fixtures pass its address to their repositories; as a base member it is built before
    // them and destroyed after them.
    QThreadPool m_pool;
};

using JournalRow = std::tuple<std::string, std::string, std::string>;

} // namespace bw::test
