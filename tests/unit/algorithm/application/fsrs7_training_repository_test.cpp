/*
 * Checks that Fsrs7TrainingRepositoryImpl keeps three things in step when trained weights are
 * saved or rolled back: the scheduler_config rows, the sync journal and the cached weights of
 * Fsrs7ParamResolver. Each step calls the repository, takes the journal rows it wrote and asks the
 * resolver which weights now apply. The tests depend on the order of their steps, since a save is
 * journalled as CREATE or UPDATE according to what is live at that moment.
 */
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/algorithm/application/fsrs7_param_resolver.h"
#include "app/features/algorithm/application/fsrs7_training_repository.h"
#include "tests/support/algorithm/fsrs7_database_test.h"

namespace bw {
namespace {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

class Fsrs7TrainingRepositoryTest : public test::Fsrs7DatabaseTest
{
protected:
    // A global profile for u1 with the default weights except the first. That one number, such as
    // 0.2 or 0.3, tells the tests which save the resolver is using.
    static Fsrs7ParamProfile trained(double w0)
    {
        Fsrs7ParamProfile p;
        p.id = Fsrs7ParamProfile::globalIdFor(u"u1"_s);
        p.userId = u"u1"_s;
        p.weights.assign(fsrs7DefaultWeights.begin(), fsrs7DefaultWeights.end());
        p.weights[0] = w0;
        p.reviewCount = 250;
        p.converged = true;
        p.trainerVersion = u"fsrs_rs_v1"_s;
        p.createTime = 1000;
        // Fixed times let a profile read back from the database be compared as a whole with a
        // freshly built one.
        p.updateTime = 1000;
        return p;
    }

    // The journal rows, emptied afterwards as if they had been uploaded.
    static std::vector<std::pair<std::string, Json>> takeJournal()
    {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& row : DatabaseService::rawQuery(
                 u"SELECT operation, data FROM sync_items WHERE entity_type = 'SCHEDULER_CONFIG' ORDER BY entity_id"_s))
            out.emplace_back(row["operation"].get<std::string>(), Json::parse(row["data"].get<std::string>()));
        // Emptying the table means each call returns just what was written since the last one. A
        // test must therefore call this between steps, or old and new rows would be counted
        // together.
        DatabaseService::deleteRows(u"sync_items"_s);
        return out;
    }

    Fsrs7TrainingRepositoryImpl m_repository;
};

TEST_F(Fsrs7TrainingRepositoryTest, SaveJournalsCreateThenUpdateAndRefreshesTheCache)
{
    // Asking before the first save gives the defaults and lets the resolver cache them. The 0.2
    // expected after the save then shows that saving replaces what was cached.
    EXPECT_EQ(Fsrs7ParamResolver::instance().resolveWeights(u"u1"_s, u"n1"_s), fsrs7DefaultWeights);
    EXPECT_FALSE(m_repository.getGlobalProfile(u"u1"_s).has_value());

    m_repository.saveGlobalProfile(trained(0.2));
    auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].first, "CREATE");
    // The weights are journalled as a text that itself holds JSON, not as a nested array.
    EXPECT_TRUE(journal[0].second["weights"].is_string());
    EXPECT_EQ(journal[0].second["converged"], true);
    EXPECT_EQ(journal[0].second["id"], "u1_fsrs7_global");
    EXPECT_EQ(Fsrs7ParamResolver::instance().resolveWeights(u"u1"_s, u"n1"_s)[0], 0.2);
    EXPECT_EQ(m_repository.getGlobalProfile(u"u1"_s), trained(0.2));

    m_repository.saveGlobalProfile(trained(0.3));
    journal = takeJournal();
    ASSERT_EQ(journal.size(), 1u);
    // A live global profile exists by now, so the second save is journalled as an UPDATE.
    EXPECT_EQ(journal[0].first, "UPDATE");
    EXPECT_EQ(Fsrs7ParamResolver::instance().resolveWeights(u"u1"_s, u"n1"_s)[0], 0.3);
}

TEST_F(Fsrs7TrainingRepositoryTest, RollbackDeletesEveryLiveProfileAndTheNextSaveIsACreate)
{
    m_repository.rollbackAll(u"u1"_s); // nothing live: no write, no journal
    EXPECT_TRUE(takeJournal().empty());

    m_repository.saveGlobalProfile(trained(0.2));
    // A second live profile of the same user, scoped to note n1, so that rollback has more than
    // the global one to delete. Its weight list is empty, and n1 still resolves to the global 0.2
    // below.
    DatabaseService::insert(u"scheduler_config"_s,
                            Json{{"id", "s1"},
                                 {"user_id", "u1"},
                                 {"config_type", "FSRS7_WEIGHTS"},
                                 {"scope_type", "NOTE"},
                                 {"scope_id", "n1"},
                                 {"weights", "[]"},
                                 {"create_time", 1},
                                 {"update_time", 1}});
    (void)takeJournal();
    EXPECT_EQ(Fsrs7ParamResolver::instance().resolveWeights(u"u1"_s, u"n1"_s)[0], 0.2);

    m_repository.rollbackAll(u"u1"_s);
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 2u);
    // takeJournal sorts by entity id, which puts s1 before u1_fsrs7_global. A DELETE entry carries
    // the id and no other field.
    EXPECT_EQ(journal[0].first, "DELETE");
    EXPECT_EQ(journal[0].second, (Json{{"id", "s1"}}));
    EXPECT_EQ(journal[1].first, "DELETE");
    EXPECT_EQ(journal[1].second, (Json{{"id", "u1_fsrs7_global"}}));
    // Rows count as gone once delete_time is set, so this holds for rows that are marked as
    // deleted and stay in the table.
    EXPECT_EQ(DatabaseService::rawQuery(u"SELECT id FROM scheduler_config WHERE delete_time IS NULL"_s).size(), 0u);
    EXPECT_EQ(Fsrs7ParamResolver::instance().resolveWeights(u"u1"_s, u"n1"_s), fsrs7DefaultWeights);

    m_repository.saveGlobalProfile(trained(0.4));
    const auto again = takeJournal();
    ASSERT_EQ(again.size(), 1u);
    // The id is the same as before the rollback, but no live row is left, so this save counts as a
    // CREATE again.
    EXPECT_EQ(again[0].first, "CREATE");
    // With an empty note id there is no note profile to look for, and the global weights apply.
    EXPECT_EQ(Fsrs7ParamResolver::instance().resolveWeights(u"u1"_s, u""_s)[0], 0.4);
}

} // namespace
} // namespace bw
