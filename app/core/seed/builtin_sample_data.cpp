/*
 * Fills a user's tables with a small fixed sample: a theme with three folders, a note in each,
 * three cards per note, two review plans and a task per note. Everything runs in one transaction,
 * and the nested insert helper adds the columns that all rows share. Parents are written before
 * the rows that name them. Ids are built from the user id and a fixed suffix, so a second run for
 * the same user meets the same ids and adds no duplicates.
 */
#include "app/core/seed/builtin_sample_data.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "platform/sqlite/database.h"
#include "platform/core/time_units.h"

namespace bw {

using namespace Qt::StringLiterals;
using platform::ConflictAlgorithm;
using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Gives the ids as JSON array text, outermost ancestor first; for a note of user u1 in folder 2
// that is ["u1_theme_001","u1_folder_002"].
QString ancestorsText(const QStringList& ids)
{
    Json list = Json::array();
    for (const QString& id : ids)
        list.push_back(utf8(id));
    return QString::fromStdString(list.dump());
}

} // namespace

const QStringList& legacyDefaultIds()
{
    // These suffixes are the ones insertHardcodedDefaultData builds its ids from, so a sample row
    // added, removed or renamed there needs the same change here.
    static const QStringList ids{
        u"theme_001"_s, u"folder_001"_s, u"folder_002"_s, u"folder_003"_s, u"note_001"_s, u"note_002"_s,
        u"note_003"_s,  u"card_001"_s,   u"card_002"_s,   u"card_003"_s,   u"card_004"_s, u"card_005"_s,
        u"card_006"_s,  u"card_007"_s,   u"card_008"_s,   u"card_009"_s,   u"plan_001"_s, u"plan_sm19_default"_s,
        u"task_001"_s,  u"task_002"_s,   u"task_003"_s,
    };
    return ids;
}

void insertHardcodedDefaultData(platform::Database& db, const QString& userId)
{
    // Taken once, so the whole set shares the same create and update time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The user prefix keeps the sets of different users apart: user u1 and note_001 give
    // u1_note_001.
    const auto id = [&](const QString& x) { return utf8(userId + u'_' + x); };
    const std::string uid = utf8(userId);

    db.transaction([&](platform::Transaction& txn) {
        // Existing ids are skipped: a sample row the user deleted only softly
        // must not make a new guest or a sign-in fail.
        const auto insert = [&](const char* table, Json row) {
            // The row is passed by value, so the shared columns are added to a copy owned by this
            // call.
            row["user_id"] = uid;
            row["version"] = 1;
            row["is_default"] = 1;
            row["create_time"] = now;
            row["update_time"] = now;
            txn.insert(QString::fromLatin1(table), row, ConflictAlgorithm::ignore);
        };
        // Theme, folders and notes all live in the "folders" table. Level runs 1, 2, 3 from theme
        // to note, and type is 1 for notes and 0 for the other two.
        const auto folder = [&](const QString& x, const QString& name, const Json& parent, const Json& ancestors,
                                const QString& describe, int level, int type, int notes, int children) {
            insert("folders",
                   Json{{"id", id(x)},
                        {"folder_name", utf8(name)},
                        {"parent_id", parent},
                        {"ancestors", ancestors},
                        {"describe", utf8(describe)},
                        {"level", level},
                        {"type", type},
                        {"note_amount", notes},
                        {"child_folder_amount", children}});
        };

        const QString theme = userId + u"_theme_001"_s;
        // The two amounts are written out by hand: 3 notes and 3 child folders, matching the loops
        // below. They must change along with those loops.
        folder(u"theme_001"_s, u"默认主题"_s, nullptr, nullptr, u"这是一个默认主题"_s, 1, 0, 3, 3);
        for (int n = 1; n <= 3; ++n) {
            const QString x = u"folder_00%1"_s.arg(n);
            folder(x, u"文件夹%1"_s.arg(n), utf8(theme), utf8(ancestorsText({theme})), u"这是文件夹%1"_s.arg(n), 2, 0,
                   1, 0);
        }
        for (int n = 1; n <= 3; ++n) {
            // Note n goes into folder n, which is why each folder above is written with one note
            // and no child folders.
            const QString parent = userId + u"_folder_00%1"_s.arg(n);
            folder(u"note_00%1"_s.arg(n), u"笔记%1"_s.arg(n), utf8(parent), utf8(ancestorsText({theme, parent})),
                   u"这是笔记%1的内容描述"_s.arg(n), 3, 1, 0, 0);
        }

        struct CardKind
        {
            const char* type;
            QString title;
            QString what;
        };
        const CardKind kinds[] = {{"question", u"问题"_s, u"问题"_s},
                                  {"answer", u"答案"_s, u"答案"_s},
                                  {"supplement", u"补充说明"_s, u"补充"_s}};
        // The counter runs on across the notes instead of restarting, so note 2 gets card_004 to
        // card_006. Padding to three digits gives the ids listed in legacyDefaultIds.
        int card = 1;
        for (int n = 1; n <= 3; ++n) {
            for (const CardKind& k : kinds) {
                insert("note_cards",
                       Json{{"id", id(u"card_%1"_s.arg(card++, 3, 10, QChar(u'0')))},
                            {"folder_id", id(u"note_00%1"_s.arg(n))},
                            {"card_type", std::string(k.type)},
                            {"title", utf8(k.title)},
                            {"answer", utf8(u"这是笔记%1的%2内容"_s.arg(n).arg(k.what))}});
            }
        }

        // The review intervals are stored as JSON text in a single column, starting with
        // {"value":1,"unit":"day"}.
        Json stages = Json::array();
        for (int days : {1, 2, 4, 7, 15, 30})
            stages.push_back(Json{{"value", days}, {"unit", "day"}});
        insert("plans",
               Json{{"id", id(u"plan_001"_s)},
                    {"plan_name", utf8(u"艾宾浩斯复习计划"_s)},
                    {"stages", stages.dump()},
                    {"plan_type", "ebbinghaus"},
                    {"target_r", 0.9}});
        insert("plans",
               Json{{"id", id(u"plan_sm19_default"_s)},
                    {"plan_name", utf8(u"SM-19 智能复习"_s)},
                    {"stages", "[]"},
                    {"plan_type", "sm19"},
                    {"target_r", 0.9}});

        for (int n = 1; n <= 3; ++n) {
            // The first review falls one day ahead, in line with stage 0 of the plan above, whose
            // interval is 1 day.
            const qint64 due = QDateTime::currentMSecsSinceEpoch() + platform::dayMs;
            insert("user_plan_task",
                   Json{{"id", id(u"task_00%1"_s.arg(n))},
                        {"plan_id", id(u"plan_001"_s)},
                        {"folder_id", id(u"note_00%1"_s.arg(n))},
                        {"current_stage", 0},
                        {"last_review_time", nullptr},
                        {"next_review_time", due}});
        }
    });
}

} // namespace bw
