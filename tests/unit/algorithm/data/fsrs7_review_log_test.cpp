/*
 * Follows a review from its completion record into the review_log table and out again as training
 * sequences. Regular rows are built from completions and inserted in a transaction, while raw SQL
 * adds values that such a record would not hold. The ways of reading the log must agree on which
 * rows count: the record reader, the slimmer training reader, the counts and the sequence builder
 * are compared with each other.
 */
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_training_sequences.h"
#include "app/features/algorithm/data/fsrs7_review_log_dao.h"
#include "tests/support/ids_of.h"
#include "tests/support/local_database_test.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

// The next review is set one day, 86,400,000 ms, after this one. Leaving out the previous time
// marks a first review, which has no gap.
Fsrs7ReviewLogRecord completion(const char* id, const char* task, qint64 grade, qint64 reviewTime,
                                std::optional<qint64> previous = std::nullopt)
{
    return Fsrs7ReviewLogRecord::fromCompletion(u"note1"_s, grade, QString::fromUtf8(id), previous,
                                                reviewTime + 86'400'000, reviewTime, u"plan1"_s,
                                                QString::fromUtf8(task), u"u1"_s);
}

class Fsrs7ReviewLogTest : public test::LocalDatabaseTest
{
protected:
    static void insert(const Fsrs7ReviewLogRecord& r)
    {
        DatabaseService::transaction(
            [&](platform::Transaction& txn) { Fsrs7ReviewLogDao::insertInTxn(txn, r.toJson()); });
    }
};

TEST(Fsrs7ReviewLogRecord, RatingFromGrade)
{
    struct Case
    {
        qint64 grade;
        std::optional<int> rating;
    };
    // Grades 0 and 1 share rating 1, and everything above 4 is capped at 4. A grade of -1 gives no
    // rating at all, which is how unrated reviews are told apart from failed ones.
    const Case cases[] = {{-1, std::nullopt}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {9, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grade);
        EXPECT_EQ(Fsrs7ReviewLogRecord::ratingFromGrade(c.grade), c.rating);
    }
}

TEST(Fsrs7ReviewLogRecord, FromCompletionAndShapes)
{
    const auto first = completion("r1", "t1", 5, 1'700'000'000'000);
    EXPECT_EQ(first.rating, 4);
    EXPECT_EQ(first.grade, 5);
    EXPECT_FALSE(first.deltaT.has_value());
    EXPECT_EQ(first.createTime, 1'700'000'000'000);
    EXPECT_EQ(first.updateTime, 1'700'000'000'000);
    EXPECT_FALSE(first.deleteTime.has_value());

    // The reviews are only 300 ms apart, but the gap is raised to one second, 1000 / 86,400,000 of
    // a day, so repeated reviews do not get a gap close to zero.
    const auto quick = completion("r2", "t1", 0, 1'700'000'000'300, 1'700'000'000'000);
    EXPECT_EQ(quick.rating, 1);
    EXPECT_EQ(quick.deltaT, 1000.0 / 86'400'000.0);
    // The times differ by 86,400,000 ms, which is exactly 1.0 because gaps are measured in days.
    const auto day = completion("r3", "t1", 3, 1'700'086'400'000, 1'700'000'000'000);
    EXPECT_EQ(day.deltaT, 1.0);

    // The row shape has no version key, while the server shape below adds one.
    EXPECT_EQ(first.toJson().dump(),
              R"({"id":"r1","user_id":"u1","task_id":"t1","folder_id":"note1","plan_id":"plan1","algorithm_type":1,)"
              R"("grade":5,"rating":4,"delta_t":null,"review_time":1700000000000,"next_review_time":1700086400000,)"
              R"("create_time":1700000000000,"update_time":1700000000000,"delete_time":null})");
    EXPECT_EQ(first.toServerJson().dump(),
              R"({"id":"r1","userId":"u1","taskId":"t1","folderId":"note1","planId":"plan1","algorithmType":1,)"
              R"("grade":5,"rating":4,"deltaT":null,"reviewTime":1700000000000,"nextReviewTime":1700086400000,)"
              R"("version":1,"createTime":1700000000000,"updateTime":1700000000000,"deleteTime":null})");
    // Both shapes must read back to an equal record, so the reader has to understand both styles
    // of key.
    EXPECT_EQ(Fsrs7ReviewLogRecord::fromJson(first.toJson()), first);
    EXPECT_EQ(Fsrs7ReviewLogRecord::fromJson(first.toServerJson()), first);
    EXPECT_EQ(quick.toString(),
              u"Fsrs7ReviewLogRecord(id: r2, task: t1, grade: 0, rating: 1, deltaT: 1.1574074074074073e-05, alg: 1)"_s);
}

TEST(Fsrs7ReviewLogRecord, ReaderDefaultsAndFailures)
{
    const auto r = Fsrs7ReviewLogRecord::fromJson(Json::object());
    EXPECT_FALSE(r.id.has_value());
    EXPECT_EQ(r.planId, u""_s);
    // The default grade is the unrated one, so a record without a grade also has no rating.
    EXPECT_EQ(r.grade, -1);
    EXPECT_EQ(r.algorithmType, 1);
    EXPECT_FALSE(r.rating.has_value());
    EXPECT_GT(r.reviewTime, 0); // the application clock's now

    // Missing keys get defaults, but a present value of the wrong kind throws. Readers of the
    // whole log turn that into skipping the one row.
    for (const char* key : {"grade", "rating", "algorithm_type", "delta_t"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW((void)Fsrs7ReviewLogRecord::fromJson(Json{{key, "abc"}}), platform::JsonReadError);
    }
}

TEST_F(Fsrs7ReviewLogTest, ReadsInTaskAndTimeOrderWithoutDeletedOrUnreadableRows)
{
    // Inserted out of order so that the result proves the sorting: a2 is earlier than a1 but comes
    // last, because the task is compared before the time.
    insert(completion("a2", "t2", 3, 2000));
    insert(completion("a1", "t1", 3, 3000));
    insert(completion("a0", "t1", 0, 1000));
    auto deleted = completion("gone", "t1", 3, 1500);
    deleted.deleteTime = 9000;
    insert(deleted);
    // A row from another device that cannot be read must not hide the rest.
    DatabaseService::database().execute(
        u"INSERT INTO review_log (id, user_id, task_id, folder_id, algorithm_type, grade, rating, review_time,"
        " create_time, update_time) VALUES ('bad', 'u1', 't1', 'n', 1, 'abc', 3, 1200, 1, 1)"_s);

    // The deleted and the unreadable row both belong to t1, at 1500 and 1200, so they would show
    // up between a0 and a1.
    EXPECT_EQ(test::idsOf(Fsrs7ReviewLogDao::getAllByUser(u"u1"_s)), (QStringList{u"a0"_s, u"a1"_s, u"a2"_s}));
    EXPECT_TRUE(Fsrs7ReviewLogDao::getAllByUser(u"u2"_s).isEmpty());
}

TEST_F(Fsrs7ReviewLogTest, TrainingRowsAreTheRowsOfTheRecordReader)
{
    insert(completion("a2", "t2", 3, 2000));
    insert(completion("a1", "t1", 3, 3000, 1000));
    insert(completion("a0", "t1", 0, 1000));
    auto deleted = completion("gone", "t1", 3, 1500);
    deleted.deleteTime = 9000;
    insert(deleted);
    // Rows from other devices: values of other kinds, some of which the record reader skips.
    struct Odd
    {
        const char* id;
        const char* columns;
    };
    // Each text fills algorithm_type, grade, rating and delta_t, in that order. SQLite reads 9e999
    // as infinity, and it keeps text or a blob in a numeric column when the value cannot be
    // converted.
    const Odd odd[] = {
        {"text-grade", "1, 'abc', 3, 0.5"}, {"text-rating", "1, 3, 'x', 0.5"}, {"text-gap", "1, 3, 3, 'x'"},
        {"real-rating", "1, 3, 3.7, 0.5"},  {"no-rating", "1, 3, NULL, NULL"}, {"huge-type", "9e999, 3, 3, 0.5"},
        {"blob-type", "x'01', 3, 3, 0.5"},  {"huge-gap", "1, 3, 2, 9e999"},    {"negative-rating", "1, 3, -9e18, 0.5"},
    };
    for (const Odd& o : odd) {
        DatabaseService::database().execute(
            u"INSERT INTO review_log (id, user_id, task_id, folder_id, algorithm_type, grade, rating, delta_t,"
            " review_time, create_time, update_time) VALUES ('%1', 'u1', 't3', 'n', %2, 1200, 1, 1)"_s.arg(
                QString::fromUtf8(o.id), QString::fromUtf8(o.columns)));
    }

    // The record reader serves as the reference. Its records, cut down to the three training
    // fields, must equal the result of the slim query row by row and in the same order.
    QList<Fsrs7TrainingRow> fromRecords;
    for (const Fsrs7ReviewLogRecord& r : Fsrs7ReviewLogDao::getAllByUser(u"u1"_s))
        fromRecords.append({r.taskId, r.rating, r.deltaT});
    const QList<Fsrs7TrainingRow> rows = Fsrs7ReviewLogDao::getTrainingRowsByUser(u"u1"_s);
    EXPECT_EQ(rows, fromRecords);
    // Three regular rows are live and nine odd ones were added. The two bounds make sure that both
    // outcomes, keeping and skipping, really occur; otherwise the comparison above could pass
    // without testing one of them.
    EXPECT_GT(rows.size(), 3);     // some odd rows are kept,
    EXPECT_LT(rows.size(), 3 + 9); // some are skipped
    EXPECT_EQ(fsrs7TrainingSequencesFromLog(rows),
              fsrs7TrainingSequencesFromLog(Fsrs7ReviewLogDao::getAllByUser(u"u1"_s)));
    EXPECT_TRUE(Fsrs7ReviewLogDao::getTrainingRowsByUser(u"u2"_s).isEmpty());
}

TEST_F(Fsrs7ReviewLogTest, TheTrainingReadFollowsTheTrainingIndex)
{
    QString plan;
    // The statement is written out here rather than taken from the DAO, so a change to the
    // training query has to be repeated in this text.
    for (const Json& row : DatabaseService::rawQuery(
             u"EXPLAIN QUERY PLAN SELECT task_id, algorithm_type, grade, rating, delta_t FROM review_log"
             " WHERE user_id = ? AND delete_time IS NULL ORDER BY task_id ASC, review_time ASC, id ASC"_s,
             {"u1"}))
        plan += QString::fromStdString(row["detail"].get<std::string>()) + u'\n';
    // SQLite writes "FOR ORDER BY" when it sorts the entire result and words a partial sort
    // differently, so the second check still allows sorting within ties.
    EXPECT_TRUE(plan.contains(u"USING INDEX idx_review_log_train (user_id=?)"_s)) << plan.toStdString();
    // Only ties of one task at one time are sorted, not the whole log.
    EXPECT_FALSE(plan.contains(u"USE TEMP B-TREE FOR ORDER BY"_s)) << plan.toStdString();
}

TEST_F(Fsrs7ReviewLogTest, CountsAndRetentionUseRatedRowsOnly)
{
    const qint64 grades[] = {0, 0, 0, 2, 3, 3, 3, 5, 5, 3}; // ratings 1,1,1,2,3,3,3,4,4,3
    int n = 0;
    for (qint64 g : grades) {
        ++n;
        // Adding n gives every review its own time.
        insert(completion(QByteArray::number(n).constData(), "t1", g, 1000 + n));
    }
    // Grade -1 yields no rating, so this row must stay out of the counts.
    insert(completion("unrated", "t1", -1, 50000));
    auto deleted = completion("deleted", "t1", 0, 60000);
    deleted.deleteTime = 1;
    insert(deleted);
    // Ratings outside 1..4 arrive only by sync; training drops them, so do the counts.
    for (const char* rating : {"0", "7"}) {
        DatabaseService::database().execute(
            u"INSERT INTO review_log (id, user_id, task_id, folder_id, algorithm_type, grade, rating, review_time,"
            " create_time, update_time) VALUES (?, 'u1', 't9', 'n', 1, 3, ?, 1, 1, 1)"_s,
            {std::string("odd") + rating, std::stoi(rating)});
    }

    // Fourteen rows were inserted, but the unrated one, the deleted one and the two with ratings 0
    // and 7 drop out, leaving ten. The retention figures must rest on the same ten.
    EXPECT_EQ(Fsrs7ReviewLogDao::countByUser(u"u1"_s), 10);
    EXPECT_EQ(Fsrs7ReviewLogDao::getRetentionStats(u"u1"_s), (Fsrs7RetentionStats{4, 10}));
    EXPECT_EQ(Fsrs7ReviewLogDao::countByUser(u"nobody"_s), 0);
    EXPECT_EQ(Fsrs7ReviewLogDao::getRetentionStats(u"nobody"_s), (Fsrs7RetentionStats{0, 0}));
}

TEST_F(Fsrs7ReviewLogTest, DuplicateIdFailsTheTransaction)
{
    insert(completion("r1", "t1", 3, 1000));
    EXPECT_ANY_THROW(DatabaseService::transaction([&](platform::Transaction& txn) {
        // This write succeeds first; the second insert then fails on the repeated id r1. The
        // settings row must disappear with it, which shows that the transaction is rolled back as
        // a whole.
        DatabaseService::insert(u"settings"_s, Json{{"id", "k"}, {"key", "k"}, {"value", "v"}});
        Fsrs7ReviewLogDao::insertInTxn(txn, completion("r1", "t1", 0, 2000).toJson());
    }));
    EXPECT_TRUE(DatabaseService::rawQuery(u"SELECT * FROM settings WHERE key = 'k'"_s).empty());
    EXPECT_EQ(Fsrs7ReviewLogDao::getAllByUser(u"u1"_s).size(), 1);
}

TEST_F(Fsrs7ReviewLogTest, SoftDeleteByTaskIdsKeepsTheFirstDeletionTime)
{
    insert(completion("r1", "t1", 3, 1000));
    insert(completion("r2", "t2", 3, 1000));
    insert(completion("r3", "t3", 3, 1000));
    // An empty list of tasks must delete nothing, not everything the user has.
    Fsrs7ReviewLogDao::softDeleteByTaskIds(u"u1"_s, {}, 5000);
    EXPECT_EQ(Fsrs7ReviewLogDao::getAllByUser(u"u1"_s).size(), 3);
    Fsrs7ReviewLogDao::softDeleteByTaskIds(u"u1"_s, {u"t1"_s}, 5000);
    // t1 is already deleted and keeps 5000, while t2 gets 7000. The next call names a task of u1
    // under another user, so r3 stays live.
    Fsrs7ReviewLogDao::softDeleteByTaskIds(u"u1"_s, {u"t1"_s, u"t2"_s}, 7000);
    Fsrs7ReviewLogDao::softDeleteByTaskIds(u"u2"_s, {u"t3"_s}, 7000);
    const auto rows = DatabaseService::rawQuery(u"SELECT id, delete_time FROM review_log ORDER BY id"_s);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["delete_time"], 5000);
    EXPECT_EQ(rows[1]["delete_time"], 7000);
    EXPECT_TRUE(rows[2]["delete_time"].is_null());
}

TEST_F(Fsrs7ReviewLogTest, TrainingSequencesFromTheLog)
{
    // Two tasks reviewed in turn, one unrated row and one out-of-range rating from sync.
    insert(completion("a", "t2", 3, 1000));
    insert(completion("b", "t1", 3, 2000));
    insert(completion("c", "t2", 0, 3000, 1000));
    insert(completion("d", "t1", 5, 4000, 2000));
    insert(completion("e", "t2", -1, 5000, 3000));
    DatabaseService::database().execute(
        u"INSERT INTO review_log (id, user_id, task_id, folder_id, algorithm_type, grade, rating, review_time,"
        " create_time, update_time) VALUES ('f', 'u1', 't1', 'n', 1, 3, 9, 6000, 1, 1)"_s);

    const auto sequences = fsrs7TrainingSequencesFromLog(Fsrs7ReviewLogDao::getAllByUser(u"u1"_s));
    // Sequences follow the order of the tasks, so t1 comes first although t2 was reviewed earlier.
    // A first review gets the gap 0.0 in place of its missing one. Grade 5 became rating 4 and
    // grade 0 rating 1, while the unrated row e and the row f with rating 9 are left out.
    const std::vector<Fsrs7TrainingSequence> expected = {
        {{{3, 0.0}, {4, 2000.0 / 86'400'000}}},
        {{{3, 0.0}, {1, 2000.0 / 86'400'000}}},
    };
    EXPECT_EQ(sequences, expected);
    long long entries = 0;
    for (const auto& s : sequences)
        entries += static_cast<long long>(s.entries.size());
    // Two entries in each of two sequences make four, and the count of the log must give the same
    // number of usable reviews.
    EXPECT_EQ(entries, Fsrs7ReviewLogDao::countByUser(u"u1"_s));
}

} // namespace
} // namespace bw
