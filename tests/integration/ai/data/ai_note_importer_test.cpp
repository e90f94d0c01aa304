/*
 * Checks how AiNoteImporter behaves when something fails partway, using a real database behind the
 * repository. A repository hook or the review task callback throws, and the rows left in folders
 * and note_cards show what was written. The two failures differ: a failed card write ends the
 * import, a failed review task does not.
 */
#include <atomic>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/features/ai/data/ai_note_importer.h"
#include "tests/support/qt_printers.h"
#include "tests/support/notes/notes_state_fixture.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

GeneratedItem qaItem(const QString& stem)
{
    GeneratedItem item;
    item.noteType = u"qa"_s;
    item.stem = stem;
    item.answer = u"答"_s;
    return item;
}

class AiNoteImporterTest : public test::NotesStateTest
{
protected:
    // Reads the notes directly under container C, sorted by name so front and back are the first
    // and last written.
    static platform::Rows notes()
    {
        return DatabaseService::query(u"folders"_s,
                                      {.where = u"parent_id = 'C' AND type = 1"_s, .orderBy = u"folder_name"_s});
    }
    static platform::Rows cards() { return DatabaseService::query(u"note_cards"_s, {.where = u"1 = 1"_s}); }

    // A container at level 2 below A, so an imported note should land at level 3 with the
    // ancestors A and C.
    AiImportTarget m_target{
        .userId = u"u1"_s, .containerId = u"C"_s, .containerAncestors = {u"A"_s}, .containerLevel = 2};
};

TEST_F(AiNoteImporterTest, AFailedCardWriteEndsTheImportAndKeepsWhatWasWrittenBefore)
{
    std::atomic<int> cardWrites = 0;
    m_repository->setHook([&](const char* operation) {
        // The count rises only for saveNewCards, and only the 30th call throws. A 31st would
        // succeed, so finding 30 notes proves the import stopped.
        if (std::string(operation) == "saveNewCards" && ++cardWrites == 30)
            throw AppException(u"磁盘已满"_s);
    });
    QList<GeneratedItem> items;
    // Numbers are padded to two digits, as in 问题05, so sorting by text matches the numeric order.
    for (int i = 0; i < 40; ++i)
        items << qaItem(u"问题%1"_s.arg(i, 2, 10, QChar(u'0')));
    QStringList tasks;
    // The callbacks record the ids given for review tasks and fix the clock at 42.
    const AiNoteImporter importer(
        m_repository, [&tasks](const QString& id) { tasks << id; }, [] { return 42; });
    try {
        importer.importItems(m_target, items);
        // Records the failure without leaving the test, so the row checks below still run.
        ADD_FAILURE() << "no failure";
    } catch (const AppException& e) {
        EXPECT_EQ(e.message(), u"磁盘已满"_s);
    }
    // Notes 0 to 28 are whole, note 29 has its row but no cards, none after it.
    const platform::Rows written = notes();
    ASSERT_EQ(written.size(), 30u);
    EXPECT_EQ(written.back()["folder_name"], "问题29");
    // Each whole note has two cards, 58 in all.
    EXPECT_EQ(cards().size(), 29u * 2);
    EXPECT_EQ(tasks.size(), 29);
    EXPECT_EQ(written.front()["level"], 3);
    EXPECT_EQ(written.front()["ancestors"], R"(["A","C"])");
    EXPECT_EQ(written.front()["create_time"], 42);
}

TEST_F(AiNoteImporterTest, AFailedReviewTaskIsSkippedAndTheImportGoesOn)
{
    int calls = 0;
    const AiNoteImporter importer(
        m_repository,
        [&calls](const QString&) {
            if (++calls == 1)
                throw AppException(u"计划不存在"_s);
        },
        [] { return 42; });
    importer.importItems(m_target, {qaItem(u"一"_s), qaItem(u"二"_s)});
    EXPECT_EQ(notes().size(), 2u);
    // The second call shows that the first failure did not stop later notes from asking for their
    // task.
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace bw
