/*
 * Checks that the stored sync position, a token and a time, belongs to one account at a time. The
 * owner, token and time live under three settings keys; bindSyncPositionToUser decides whether
 * they survive a change of account, and a SyncPosition made for a user reads and writes them only
 * while that user is the owner. The tests write the keys directly to set up a state, then look at
 * it through either side.
 */
#include "app/core/journal/sync_position.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"

using namespace Qt::StringLiterals;
using bw::bindSyncPositionToUser;
using bw::SyncPosition;

namespace {

class SyncPositionTest : public bw::test::LocalDatabaseTest
{
protected:
    bw::StorageService settings;

    void storeRaw(const QString& owner, const QString& token, qint64 time)
    {
        // An empty owner writes no key at all, which sets up the state of a position whose owner
        // is unknown. It does not clear an owner already stored.
        if (!owner.isEmpty())
            settings.put(u"last_sync_user_id"_s, owner.toStdString());
        settings.put(u"last_sync_token"_s, token.toStdString());
        settings.put(u"last_sync_time"_s, static_cast<std::int64_t>(time));
    }
};

TEST_F(SyncPositionTest, BindingKeepsOnlyTheOwnersPosition)
{
    struct Case
    {
        const char* owner;
        const char* bindTo;
        bool kept;
    };
    const Case cases[] = {
        {"u1", "u1", true},  // same account: the position stays
        {"u1", "u2", false}, // another account: forgotten
        {"", "u1", false},   // owner unknown: forgotten
        {"u1", "", false},   // nobody: forgotten
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " -> " + c.bindTo);
        // The settings carry over from one case to the next, and storeRaw leaves the owner alone
        // when it is empty. Without this the third case would still see an owner from the case
        // before.
        settings.remove(u"last_sync_user_id"_s);
        storeRaw(QString::fromUtf8(c.owner), u"tok-1"_s, 1000);
        bindSyncPositionToUser(QString::fromUtf8(c.bindTo));
        EXPECT_EQ(settings.getText(u"last_sync_token"_s).has_value(), c.kept);
        EXPECT_EQ(settings.getText(u"last_sync_time"_s).has_value(), c.kept);
        const std::optional<QString> owner = settings.getText(u"last_sync_user_id"_s);
        // Binding to nobody must remove the owner key, not store an empty name in it.
        if (*c.bindTo == '\0')
            EXPECT_FALSE(owner.has_value());
        else
            EXPECT_EQ(owner, QString::fromUtf8(c.bindTo));
    }
}

TEST_F(SyncPositionTest, TokenIsReadAsStoredText)
{
    // Binding comes first because storeToken refuses to write for a user who is not the stored
    // owner.
    bindSyncPositionToUser(u"u1"_s);
    const SyncPosition position(u"u1"_s);
    // Three of these tokens look like a number or an object. Read as such they would change,
    // 123.50 to 123.5 and 007 to 7, and no longer equal the stored token.
    for (const QString& token : {u"123.50"_s, u"{\"a\":1}"_s, u"007"_s, u"tok-u1-4"_s}) {
        SCOPED_TRACE(token.toStdString());
        ASSERT_TRUE(position.storeToken(token));
        EXPECT_EQ(position.token(), token);
    }
}

TEST_F(SyncPositionTest, AnotherAccountsPositionIsNeitherReadNorWritten)
{
    storeRaw(u"u1"_s, u"tok-u1-9"_s, 5000);
    const SyncPosition stale(u"u0"_s); // a cycle of the previous account
    EXPECT_EQ(stale.token(), std::nullopt);
    EXPECT_EQ(stale.time(), 0);
    // The refusals are reported as false, and the reads through the owner below prove that the
    // stored values were left as they were.
    EXPECT_FALSE(stale.storeToken(u"tok-u0-3"_s));
    EXPECT_FALSE(stale.storeTime(9000));

    const SyncPosition own(u"u1"_s);
    EXPECT_EQ(own.token(), u"tok-u1-9"_s);
    EXPECT_EQ(own.time(), 5000);
    // Text where a number belongs reads as 0, the same answer as for a position that is not the
    // user's own.
    settings.put(u"last_sync_time"_s, "yesterday");
    EXPECT_EQ(own.time(), 0);
}

} // namespace
