/*
 * Brings a user's sample rows in line with the latest template. ensureDefaultDataForUser fetches
 * the template and compares its version with the one remembered in the settings table; on a
 * difference it deletes the old default rows and inserts the new ones in one transaction, then
 * records the version and a cleanup flag. Without a usable template, a user who has no live folder
 * gets the built-in set instead. The is_default column ties the two halves together: the insert
 * sets it to 1, and the next delete looks for it.
 */
#include "app/core/seed/seed_data_service.h"

#include <exception>

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "app/core/seed/builtin_sample_data.h"
#include "app/utils/logging/app_logger.h"
#include "platform/sqlite/database.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

const QString tag = u"[SeedDataService] "_s;

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Gives each user separate row ids for the same template: user "u1" and template id "f1" make
// "u1_f1". References between rows go through the same function, so they keep matching.
QString prefixed(const QString& userId, const QString& templateId)
{
    return userId + u'_' + templateId;
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

Json textOrNull(const std::optional<QString>& s)
{
    return s ? Json(utf8(*s)) : Json(nullptr);
}

// None means that there is no such row; a row whose value is NULL comes back as a null Json
// instead.
std::optional<Json> readSetting(platform::Database& db, const QString& key)
{
    const platform::Rows rows = db.rawQuery(u"SELECT value FROM settings WHERE key = ?"_s, {utf8(key)});
    if (rows.empty())
        return std::nullopt;
    return rows.front()["value"];
}

// The key doubles as the row id, so writing a key again carries the same id and replaces the
// earlier row.
void writeSetting(platform::SqlExecutor& db, const QString& key, const QString& value)
{
    db.execute(u"INSERT OR REPLACE INTO settings (id, key, value) VALUES (?, ?, ?)"_s,
               {utf8(key), utf8(key), utf8(value)});
}

// A missing, unreadable or non-numeric version counts as 0, which leads to a refresh rather than
// to an error.
qint64 readCachedVersion(platform::Database& db, const QString& userId)
{
    try {
        const std::optional<Json> v = readSetting(db, SeedDataService::versionKey(userId));
        if (!v)
            return 0;
        if (v->is_number_integer())
            return v->get<qint64>();
        // writeSetting stores the version as text, so this is the usual case: "12" gives 12, and
        // "abc" gives 0.
        if (v->is_string()) {
            bool ok = false;
            const qint64 n = QString::fromStdString(v->get<std::string>()).trimmed().toLongLong(&ok);
            return ok ? n : 0;
        }
    } catch (const std::exception& e) {
        AppLogger::e(tag + u"读取缓存模板版本号失败 | userId="_s + userId + u" | error="_s + errorText(e));
    }
    return 0;
}

// Just the text "1" counts as done. A failed read answers false, which at worst runs the
// replacement once more.
bool readCleanupDone(platform::Database& db, const QString& userId)
{
    try {
        const std::optional<Json> v = readSetting(db, SeedDataService::cleanupKey(userId));
        return v && v->is_string() && v->get<std::string>() == "1";
    } catch (const std::exception& e) {
        AppLogger::e(tag + u"读取历史清理标记失败 | userId="_s + userId + u" | error="_s + errorText(e));
    }
    return false;
}

// placeholders(3) gives "?, ?, ?".
QString placeholders(int perRow)
{
    QStringList one;
    one.reserve(perRow);
    for (int i = 0; i < perRow; ++i)
        one.append(u"?"_s);
    return one.join(u", "_s);
}

} // namespace

QString SeedDataService::versionKey(const QString& userId)
{
    return u"default_data_version_"_s + userId;
}

QString SeedDataService::cleanupKey(const QString& userId)
{
    return u"default_data_legacy_cleanup_done_"_s + userId;
}

void SeedDataService::ensureDefaultDataForUser(platform::Database& db, const QString& userId, DefaultDataSource& source)
{
    // Without an id there is no user to own the rows, and the prefixed ids would begin with a bare
    // "_".
    if (userId.isEmpty())
        return;

    std::optional<DefaultDataTemplate> latest;
    // An exception from the source is treated like no template, so a failed fetch still reaches
    // the local fallback below.
    try {
        latest = source.fetchTemplate();
    } catch (const std::exception& e) {
        AppLogger::e(tag + u"fetchTemplate 调用抛出异常 | error="_s + errorText(e));
    }

    if (!latest || !latest->data) {
        // Counts the user's own folders as well as default ones; a single live folder is enough to
        // leave everything as it is.
        const platform::Rows live = db.rawQuery(
            u"SELECT id FROM folders WHERE user_id = ? AND delete_time IS NULL LIMIT 1"_s, {utf8(userId)});
        if (!live.empty()) {
            AppLogger::i(tag + u"后端不可用但本地已有数据，保持现状 | userId="_s + userId);
            return;
        }
        AppLogger::w(tag + u"后端不可用且本地无数据，走本地硬编码兜底 | userId="_s + userId);
        insertHardcodedDefaultData(db, userId);
        try {
            // 0 marks the built-in set as a stand-by. It also overwrites an older remembered
            // version, so after a fallback the next usable template replaces the built-in rows
            // even if its version was cached before. A failed write is just logged, as the rows
            // are already in place.
            writeSetting(db, versionKey(userId), u"0"_s);
        } catch (const std::exception& e) {
            AppLogger::e(tag + u"缓存模板版本号失败 | userId="_s + userId + u" | version=0 | error="_s + errorText(e));
        }
        return;
    }

    const qint64 version = latest->version;
    const qint64 cached = readCachedVersion(db, userId);
    const bool cleanupDone = readCleanupDone(db, userId);
    // The versions are compared for equality, not order, so going from cached 4 to template 3 also
    // refreshes. Version 0 means unknown and refreshes each time, and so does a missing cleanup
    // flag, even when cached and latest are both 3.
    if (cached == version && version != 0 && cleanupDone) {
        AppLogger::i(tag + u"默认数据已是最新 | userId="_s + userId + u" | version="_s + QString::number(version)
                     + u" | 跳过刷新"_s);
        return;
    }

    AppLogger::i(tag + u"执行默认数据刷新 | userId="_s + userId + u" | cached="_s + QString::number(cached)
                 + u" → latest="_s + QString::number(version) + u" | legacyCleanupDone="_s
                 + (cleanupDone ? u"true"_s : u"false"_s));
    // Delete and insert share one transaction, so a failing insert brings the deleted rows back.
    // The delete has to come first: INSERT OR IGNORE would otherwise skip the ids still present
    // and leave the old rows unchanged.
    db.transaction([&](platform::Transaction& txn) {
        deleteDefaultDataForUser(txn, userId);
        insertDefaultDataFromTemplate(txn, userId, *latest->data);
        // A failed flag write only means the replacement runs again next time;
        // the savepoint keeps it from undoing the replacement itself.
        try {
            txn.database().transaction([&](platform::Transaction& inner) {
                writeSetting(inner, versionKey(userId), QString::number(version));
            });
        } catch (const std::exception& e) {
            AppLogger::e(tag + u"缓存模板版本号失败 | userId="_s + userId + u" | version="_s + QString::number(version)
                         + u" | error="_s + errorText(e));
        }
        // Has a savepoint of its own, so a failure here does not undo the version written just
        // before. Either value missing is enough to make the next call refresh again.
        try {
            txn.database().transaction(
                [&](platform::Transaction& inner) { writeSetting(inner, cleanupKey(userId), u"1"_s); });
        } catch (const std::exception& e) {
            AppLogger::e(tag + u"写入历史清理标记失败 | userId="_s + userId + u" | error="_s + errorText(e));
        }
    });
    AppLogger::i(tag + u"默认数据刷新完成 | userId="_s + userId + u" | version="_s + QString::number(version));
}

namespace {

// The default folders and notes a replacement keeps, as a WITH clause over ?1 =
// the user id. Kept are the ones the user's own rows use (a task, card or live
// review of the user's on a note, a folder or note of the user's below a folder), every
// folder above them, and the notes of every kept folder; whatever is kept stays
// whole, so a kept note keeps its cards and task, and a kept task its plan.
const QString keptDefaultFolders = uR"(WITH RECURSIVE used(id) AS (
  SELECT folder_id FROM user_plan_task WHERE user_id = ?1 AND is_default = 0
  UNION SELECT folder_id FROM note_cards WHERE user_id = ?1 AND is_default = 0
  UNION SELECT folder_id FROM review_log WHERE user_id = ?1 AND delete_time IS NULL
  UNION SELECT parent_id FROM folders WHERE user_id = ?1 AND is_default = 0),
held(id) AS (SELECT id FROM used
  UNION SELECT f.parent_id FROM folders f JOIN held h ON f.id = h.id WHERE f.user_id = ?1),
kept(id) AS (SELECT id FROM held WHERE id IS NOT NULL
  UNION SELECT n.id FROM folders n JOIN held h ON n.parent_id = h.id WHERE n.user_id = ?1 AND n.type = 1)
)"_s;

} // namespace

// Deletes tasks and cards first, then plans, then folders. Plans must follow the tasks, because
// the tasks that are left decide which plans stay.
void SeedDataService::deleteDefaultDataForUser(platform::SqlExecutor& txn, const QString& userId)
{
    // The statements name ?1 wherever they need the user id, so one argument serves all its uses.
    const platform::SqlArgs uid{utf8(userId)};
    // The kept set reads only the user's own rows and the default folders, so it
    // is the same for each statement; folders go last.
    for (const char* table : {"user_plan_task", "note_cards"}) {
        // A table name cannot be bound as a parameter, so it is filled in from the fixed list
        // above; arg applies to the DELETE text alone, not to the WITH clause. The NULL test is
        // needed because NULL NOT IN a non-empty list is not true, and default rows without a
        // folder would survive.
        txn.rawDelete(keptDefaultFolders
                          + u"DELETE FROM %1 WHERE user_id = ?1 AND is_default = 1"
                            u" AND (folder_id IS NULL OR folder_id NOT IN (SELECT id FROM kept))"_s.arg(
                                QString::fromLatin1(table)),
                      uid);
    }
    // A task left over, default or the user's own, protects its plan. NULL plan ids are filtered
    // out because a single NULL in the list would keep NOT IN from ever being true, and no plan
    // would be deleted.
    txn.rawDelete(u"DELETE FROM plans WHERE user_id = ?1 AND is_default = 1 AND id NOT IN "
                  u"(SELECT plan_id FROM user_plan_task WHERE user_id = ?1 AND plan_id IS NOT NULL)"_s,
                  uid);
    // Example: the user adds a card to sample note N in folder F. N is used, F is held as its
    // parent, and the other notes directly in F are kept too; a default folder unrelated to them
    // is deleted.
    txn.rawDelete(
        keptDefaultFolders
            + u"DELETE FROM folders WHERE user_id = ?1 AND is_default = 1 AND id NOT IN (SELECT id FROM kept)"_s,
        uid);
}

void SeedDataService::insertDefaultDataFromTemplate(platform::SqlExecutor& txn, const QString& userId,
                                                    const TemplateData& data)
{
    // One timestamp serves all four lists, so the rows of a run share their create and update
    // times.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::string uid = utf8(userId);
    const auto id = [&](const QString& templateId) { return utf8(prefixed(userId, templateId)); };
    // Repeats the row pattern count times behind the head and runs it as one statement. args must
    // hold the values of all rows in column order: two cards with nine values each need 18. An
    // empty list returns early, because VALUES with no row is a syntax error.
    const auto run = [&](const QString& head, const QString& row, qsizetype count, const platform::SqlArgs& args) {
        if (count == 0)
            return;
        QStringList rows;
        rows.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            rows.append(row);
        txn.execute(head + rows.join(u", "_s), args);
    };

    platform::SqlArgs args;
    for (const FolderTemplate& f : data.folders) {
        // Ancestors are stored as JSON text of prefixed ids: for user "u1", a and b become
        // ["u1_a","u1_b"]. An empty list is stored as NULL, not as "[]".
        Json ancestors = nullptr;
        if (!f.ancestors.isEmpty()) {
            Json list = Json::array();
            for (const QString& a : f.ancestors)
                list.push_back(id(a));
            ancestors = list.dump();
        }
        const Json parent = f.parentTemplateId ? Json(id(*f.parentTemplateId)) : Json(nullptr);
        // Thirteen values per folder: eleven for the placeholders, then now twice for the two
        // times. The version and is_default columns are the literals 1, 1 in the row pattern, so a
        // new column has to be added in the head, the pattern and here alike.
        args.insert(args.end(),
                    {id(f.templateId), uid, utf8(f.folderName), parent, ancestors, utf8(f.describe), f.level, f.type,
                     utf8(f.noteType), f.noteAmount, f.childFolderAmount, now, now});
    }
    run(u"INSERT OR IGNORE INTO folders (id, user_id, folder_name, parent_id, ancestors, describe, level, type, "
        u"note_type, note_amount, child_folder_amount, version, is_default, create_time, update_time) VALUES "_s,
        u"("_s + placeholders(11) + u", 1, 1, ?, ?)"_s, data.folders.size(), args);

    // The buffer is reused; values left from the previous list would shift the next statement's
    // parameters.
    args.clear();
    for (const NoteCardTemplate& c : data.noteCards) {
        args.insert(args.end(),
                    {id(c.templateId), uid, id(c.folderTemplateId), utf8(c.cardType), utf8(c.title), utf8(c.answer),
                     textOrNull(c.extra), now, now});
    }
    run(u"INSERT OR IGNORE INTO note_cards (id, user_id, folder_id, card_type, title, answer, extra, version, "
        u"is_default, create_time, update_time) VALUES "_s,
        u"("_s + placeholders(7) + u", 1, 1, ?, ?)"_s, data.noteCards.size(), args);

    args.clear();
    for (const PlanTemplate& p : data.plans) {
        args.insert(args.end(),
                    {id(p.templateId), uid, utf8(p.planName), utf8(p.stages), utf8(p.planType), p.targetR, now, now});
    }
    run(u"INSERT OR IGNORE INTO plans (id, user_id, plan_name, stages, plan_type, target_r, version, is_default, "
        u"create_time, update_time) VALUES "_s,
        u"("_s + placeholders(6) + u", 1, 1, ?, ?)"_s, data.plans.size(), args);

    args.clear();
    for (const PlanTaskTemplate& t : data.planTasks) {
        // The first review falls nextReviewDelayDays whole days after now: 1 gives now + dayMs,
        // and 0 is due at once. last_review_time is a literal NULL in the pattern, as nothing has
        // been reviewed yet.
        args.insert(args.end(),
                    {id(t.templateId), uid, id(t.planTemplateId), id(t.folderTemplateId), t.currentStage,
                     now + t.nextReviewDelayDays * platform::dayMs, now, now});
    }
    run(u"INSERT OR IGNORE INTO user_plan_task (id, user_id, plan_id, folder_id, current_stage, last_review_time, "
        u"next_review_time, version, is_default, create_time, update_time) VALUES "_s,
        u"(?, ?, ?, ?, ?, NULL, ?, 1, 1, ?, ?)"_s, data.planTasks.size(), args);
}

} // namespace bw
