#include <algorithm>
#include <optional>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/database/database_service.h"
#include "app/features/notes/application/open_edits.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/overlay_host.h"
#include "tests/integration/notes/presentation/editor/editor_two_devices.h"
#include "tests/support/fake_service/fake_sync_store.h"
#include "tests/support/gate.h"
#include "tests/support/qt_printers.h"
#include "tests/support/toast_text.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

using EditorFollowsADownload = test::EditorOnTwoDevices;

TEST_F(EditorFollowsADownload, WithoutUnsavedEditsItShowsTheOtherTextThenSaysTheNoteWasDeleted)
{
    editOnA("线粒体是能量工厂");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"answer"_s) == u"线粒体是能量工厂"_s; }, 30000));
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(view->elsewhereNotice(), std::nullopt);

    deleteOnA();
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备删除"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"线粒体是能量工厂"_s) << "what was shown stays";

    // A save after the deletion brings nothing back.
    typeInto(u"answer"_s, u"，还有更多"_s);
    save();
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::failed);
    EXPECT_EQ(test::toastText(), u"保存失败：此笔记已在其他设备删除"_s);
    EXPECT_TRUE(storedOnB().isEmpty());
    EXPECT_EQ(b->manager().getPendingCount(), 0);
}

TEST_F(EditorFollowsADownload, UnsavedEditsStayBesideTheOtherVersionUntilTheUserChooses)
{
    // Kept: the next save writes the user's text over the other device's.
    typeInto(u"answer"_s, u"（B 的补充）"_s);
    editOnA("A 的新答案");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备修改"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"生命的基本单位（B 的补充）"_s);
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::dirty);
    view->keepOwnVersion(); // stored at once; the bar ends when it is
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isSaving(); }, 30000));
    EXPECT_EQ(view->elsewhereNotice(), std::nullopt);
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(storedAnswerOnB(), u"生命的基本单位（B 的补充）\n"_s);

    // Taken: the other device's text replaces the edits.
    typeInto(u"answer"_s, u"又改了"_s);
    editOnA("A 的第三版");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备修改"_s; }, 30000));
    view->takeOtherDevicesVersion();
    EXPECT_EQ(shown(u"answer"_s), u"A 的第三版"_s);
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::saved);

    // Deleted under new edits: they stay on screen, and no save revives the note.
    typeInto(u"answer"_s, u"最后一笔"_s);
    deleteOnA();
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备删除"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"A 的第三版最后一笔"_s);
    save();
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::failed);
    EXPECT_TRUE(storedOnB().isEmpty());
}

// The editor saved, then a download replaced what it had stored: the
// editor shows the other text and says so, under its header.
TEST_F(EditorFollowsADownload, AReplacedSaveIsToldInTheEditor)
{
    typeInto(u"answer"_s, u"（B 保存的补充）"_s);
    save();
    ASSERT_EQ(view->saveStatus(), EditorSaveStatus::saved);
    EXPECT_EQ(view->elsewhereNotice(), std::nullopt);
    editOnA("A 覆盖了 B 的保存");
    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(u"answer"_s) == u"A 覆盖了 B 的保存"_s; }, 30000));
    EXPECT_EQ(view->elsewhereNotice(), u"本机保存的内容已被其他设备的修改替换"_s);
    EXPECT_EQ(storedAnswerOnB(), u"A 覆盖了 B 的保存"_s);
}

// Deleted at the service, not yet synchronised here: the service's refusal is
// the save's outcome, and the next synchronisation says why.
TEST_F(EditorFollowsADownload, ASaveTheServiceRefusesSaysWhyAndTheNextSyncTellsOfTheDeletion)
{
    deleteOnA();
    typeInto(u"answer"_s, u"！"_s);
    save();
    EXPECT_EQ(view->saveStatus(), EditorSaveStatus::failed);
    EXPECT_EQ(test::toastText(), u"保存失败：数据已被其他设备修改"_s);

    syncB();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备删除"_s; }, 30000));
    EXPECT_EQ(shown(u"answer"_s), u"生命的基本单位！"_s);
    EXPECT_TRUE(storedOnB().isEmpty());
    EXPECT_EQ(b->manager().getPendingCount(), 0);
}

// The cards of a note in B's file; the answer card's text of cards.
QList<NoteCard> cardsOf(test::SyncDevice& device, const QString& noteId)
{
    return device.cards().getCardsByFolderId(device.userId(), noteId);
}
QString answerOn(const QList<NoteCard>& cards)
{
    for (const NoteCard& c : cards)
        if (c.cardType == u"answer")
            return c.answer;
    return {};
}

// Every way out that passes the editor by stores what was typed in B's file
// before it lets go, and never waits for the service: held, refusing, or
// with the note deleted there. A note deleted elsewhere keeps the text as a
// new note, asked where the way can ask. After each, B's file, the service
// and A's file (once A synchronises) hold what B typed.
TEST_F(EditorFollowsADownload, EveryWayOutStoresLocallyAndNeverWaitsForTheService)
{
    enum class Trouble {
        none,
        heldService,      // the card call hangs at the service
        refusedByService, // deleted there, not synchronised here: the call is refused
        deletedHere,      // the deletion was downloaded: the bar says so
    };
    struct Row
    {
        const char* name;
        LeaveWay way;
        Trouble trouble;
    };
    const Row rows[] = {
        {"sign-out", LeaveWay::signOut, Trouble::none},
        {"refused session", LeaveWay::refusedSession, Trouble::none},
        {"close", LeaveWay::close, Trouble::none},
        {"terminate", LeaveWay::terminate, Trouble::none},
        {"close, service held", LeaveWay::close, Trouble::heldService},
        {"sign-out, service held", LeaveWay::signOut, Trouble::heldService},
        {"terminate, service held", LeaveWay::terminate, Trouble::heldService},
        {"close, refused by the service", LeaveWay::close, Trouble::refusedByService},
        {"sign-out, refused by the service", LeaveWay::signOut, Trouble::refusedByService},
        {"refused session, refused by the service", LeaveWay::refusedSession, Trouble::refusedByService},
        {"close, deleted elsewhere", LeaveWay::close, Trouble::deletedHere},
        {"sign-out, deleted elsewhere", LeaveWay::signOut, Trouble::deletedHere},
        {"refused session, deleted elsewhere", LeaveWay::refusedSession, Trouble::deletedHere},
        {"terminate, deleted elsewhere", LeaveWay::terminate, Trouble::deletedHere},
    };
    OpenEdits& edits = scope.read(openEditsProvider);
    const auto storedOn = [&](const QString& noteId) { return cardsOf(*b, noteId); };
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString noteId = u"W%1"_s.arg(++round);
        const std::string typed = "第" + std::to_string(round) + "次的答案";
        // A fresh note from A, open on B.
        delete view.data();
        writeOnA([&] {
            Folder n;
            n.id = noteId;
            n.userId = a->userId();
            n.type = ContentType::note;
            n.folderName = u"题"_s;
            a->folders().saveFolder(a->userId(), n);
            a->cards().saveNewCards(
                a->userId(), noteId,
                {platform::Json{{"cardType", "question"}, {"answer", "题"}}, platform::Json{{"cardType", "answer"}}},
                1000, false);
        });
        syncB();
        view = new DesktopEditorView(
            scope, QString(), noteId, std::nullopt, [] {}, {}, &window);
        window.layout()->addWidget(view);
        view->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isLoading(); }, 30000));
        typeInto(u"answer"_s, QString::fromStdString(typed));

        test::Gate service;
        if (row.trouble == Trouble::heldService)
            fake.addFault({.kind = test::FakeFault::Kind::hook,
                           .method = "POST",
                           .pathPattern = "/api/cards/batch",
                           .action = [&service] { service.pass(); }});
        if (row.trouble == Trouble::refusedByService || row.trouble == Trouble::deletedHere)
            writeOnA([&] { a->folders().batchDeleteFolders(a->userId(), {noteId}); });
        if (row.trouble == Trouble::deletedHere) {
            syncB();
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->elsewhereNotice() == u"此笔记已在其他设备删除"_s; }, 30000));
        }

        std::optional<LeaveAnswer> answer;
        ASSERT_TRUE(edits.leave(row.way, [&](LeaveAnswer given) { answer = given; }));
        if (row.trouble == Trouble::deletedHere && canAsk(row.way)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return platform::OverlayHost::of(&window).layerCount() == 1; }, 30000));
            QWidget* dialog = platform::OverlayHost::of(&window).topContent();
            EXPECT_EQ(dialog->findChild<QLabel*>(u"confirmText"_s)->text(), u"此笔记已在其他设备删除"_s);
            auto* keep = dialog->findChild<QPushButton*>(u"confirmAccept"_s);
            EXPECT_EQ(keep->text(), u"另存为新笔记"_s);
            EXPECT_EQ(dialog->findChild<QPushButton*>(u"confirmCancel"_s)->text(), u"放弃修改"_s);
            EXPECT_EQ(dialog->findChild<QPushButton*>(u"confirmBack"_s)->text(), u"返回"_s);
            keep->click();
        }
        // With the service held, the answer comes while the call still waits:
        // well before the client's 30 s time-out would end an awaited call.
        constexpr int answerWithinMs = 10000;
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); },
                                    row.trouble == Trouble::heldService ? answerWithinMs : 30000));
        EXPECT_EQ(answer, LeaveAnswer::go);
        EXPECT_EQ(platform::OverlayHost::of(&window).layerCount(), 0);
        if (row.trouble == Trouble::heldService) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return service.entered.load(); }, 30000));
            EXPECT_GE(b->manager().getPendingCount(), 1) << "the call is still out";
        }

        // Where B's file keeps the text: the note, or a new one beside the deleted note.
        QString keptIn = noteId;
        if (row.trouble == Trouble::deletedHere) {
            EXPECT_TRUE(storedOn(noteId).isEmpty()) << "the deleted note stays deleted";
            std::optional<QString> fresh;
            for (const platform::Json& note :
                 DatabaseService::query(u"folders"_s, {.where = u"type = 1 AND delete_time IS NULL"_s})) {
                const QString id = QString::fromStdString(note["id"].get<std::string>());
                if (id != noteId && answerOn(storedOn(id)) == QString::fromStdString(typed) + u"\n"_s)
                    fresh = id;
            }
            ASSERT_TRUE(fresh) << "kept as a new note";
            keptIn = *fresh;
            if (!canAsk(row.way)) {
                EXPECT_EQ(edits.takeNotKept(), QStringList{u"此笔记已在其他设备删除，修改已另存为新笔记"_s});
            }
        } else {
            EXPECT_EQ(answerOn(storedOn(noteId)), QString::fromStdString(typed) + u"\n"_s);
        }
        EXPECT_TRUE(edits.takeNotKept().isEmpty());

        service.open();
        test::SyncDevice::settle();
        platform::workerPool().waitForDone();
        if (row.trouble == Trouble::refusedByService) {
            EXPECT_GE(b->manager().getPendingCount(), 1) << "refused: left for the synchronisation";
            continue;
        }
        syncB();
        // The service and A: what the service kept of the note (a deletion it
        // already has wins over the late edit, which the next sync settles).
        {
            std::string atService;
            fake.withState([&](test::FakeServiceState& s) {
                for (const test::FakeSyncEntity* e : s.part<test::FakeSyncStore>().entitiesOf(userId, "CARD"))
                    if (!e->deleted && e->data.value("folderId", "") == keptIn.toStdString()
                        && e->data.value("cardType", "") == "answer")
                        atService = e->data.value("answer", "");
            });
            EXPECT_EQ(atService, typed + "\n");
            a->activate();
            EXPECT_TRUE(a->manager().sync().success);
            EXPECT_EQ(answerOn(a->cards().getCardsByFolderId(a->userId(), keptIn)),
                      QString::fromStdString(typed) + u"\n"_s);
            b->activate();
        }
    }
}

} // namespace
} // namespace bw
