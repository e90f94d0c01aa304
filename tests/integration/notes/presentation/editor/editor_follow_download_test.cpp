#include <gtest/gtest.h>

#include "tests/integration/notes/presentation/editor/editor_two_devices.h"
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

} // namespace
} // namespace bw
