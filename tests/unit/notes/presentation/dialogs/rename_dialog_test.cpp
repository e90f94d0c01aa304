#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/features/notes/presentation/dialogs/rename_dialog.h"
#include "tests/unit/notes/presentation/dialogs/dialog_window_fixture.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

class RenameDialogTest : public test::DialogWindowTest
{
protected:
    QLineEdit* open(const QString& initial)
    {
        m_answers = 0;
        m_answer.reset();
        RenameDialog::show(&window, u"重命名文件夹"_s, u"保存"_s, initial, [this](std::optional<QString> text) {
            ++m_answers;
            m_answer = text;
        });
        return content() ? content()->findChild<QLineEdit*>(u"renameField"_s) : nullptr;
    }
    QPushButton* button(const char* name) { return content()->findChild<QPushButton*>(QString::fromLatin1(name)); }

    int m_answers = 0;
    std::optional<QString> m_answer;
};

TEST_F(RenameDialogTest, ShowsTitleLabelsAndFocusedInitialText)
{
    QLineEdit* field = open(u"生物"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(content()->findChild<QLabel*>(u"renameTitle"_s)->text(), u"重命名文件夹"_s);
    EXPECT_EQ(button("renameConfirm")->text(), u"保存"_s);
    EXPECT_EQ(button("renameCancel")->text(), u"取消"_s);
    EXPECT_EQ(field->text(), u"生物"_s);
    EXPECT_EQ(field->placeholderText(), u"输入文件夹名称"_s);
    EXPECT_TRUE(field->hasFocus());
    QTest::mouseClick(button("renameCancel"), Qt::LeftButton);
}

TEST_F(RenameDialogTest, ConfirmAndEnterAnswerTheTextAsTyped)
{
    for (bool byEnter : {false, true}) {
        QLineEdit* field = open(u"生物"_s);
        ASSERT_NE(field, nullptr);
        field->selectAll();
        QTest::keyClicks(field, u"  <b>Bio 2 "_s);
        if (byEnter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(button("renameConfirm"), Qt::LeftButton);
        EXPECT_EQ(m_answers, 1) << byEnter;
        EXPECT_EQ(m_answer, u"  <b>Bio 2 "_s) << byEnter;
        EXPECT_EQ(host().layerCount(), 0);
    }
}

TEST_F(RenameDialogTest, CancelEscapeAndBarrierAnswerNothing)
{
    for (int way = 0; way < 3; ++way) {
        QLineEdit* field = open(u"生物"_s);
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, u"x"_s);
        if (way == 0)
            QTest::mouseClick(button("renameCancel"), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(field, Qt::Key_Escape);
        else
            clickBarrier();
        EXPECT_EQ(m_answers, 1) << way;
        EXPECT_EQ(m_answer, std::nullopt) << way;
    }
}

// Asked with a reply, the dialog waits for the caller's write: the text stands
// still and a second confirm is not answered; a failed write gives the field
// back as typed, a done one closes the dialog, and a dismissal after the
// confirm tells the caller nothing more.
TEST_F(RenameDialogTest, AnAskedDialogWaitsForTheWriteAndStaysWhenItFailed)
{
    QList<std::optional<QString>> answers;
    NameReply reply;
    RenameDialog::ask(&window, u"新建文件夹"_s, u"创建"_s, QString(), [&](std::optional<QString> text, NameReply r) {
        answers << text;
        reply = std::move(r);
    });
    auto* field = content()->findChild<QLineEdit*>(u"renameField"_s);
    ASSERT_NE(field, nullptr);
    field->insert(u"生物"_s);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(answers, QList<std::optional<QString>>{u"生物"_s});
    EXPECT_EQ(host().layerCount(), 1);
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_FALSE(button("renameConfirm")->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(answers.size(), 1);

    reply(NameOutcome::keepOpen);
    EXPECT_EQ(host().layerCount(), 1);
    EXPECT_EQ(field->text(), u"生物"_s);
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_TRUE(button("renameConfirm")->isEnabled());
    EXPECT_TRUE(field->hasFocus());

    QTest::mouseClick(button("renameConfirm"), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 2);
    QTest::keyClick(field, Qt::Key_Escape); // dismissed while the second write runs
    EXPECT_EQ(host().layerCount(), 0);
    EXPECT_EQ(answers.size(), 2);
    reply(NameOutcome::close); // the dialog is gone: nothing happens

    RenameDialog::ask(&window, u"新建文件夹"_s, u"创建"_s, u"甲"_s, [&](std::optional<QString> text, NameReply r) {
        answers << text;
        r(NameOutcome::close);
    });
    QTest::mouseClick(button("renameConfirm"), Qt::LeftButton);
    EXPECT_EQ(answers.back(), u"甲"_s);
    EXPECT_EQ(host().layerCount(), 0);
}

} // namespace
} // namespace bw

namespace bw {
namespace {

// A name typed into a dialog that a way out took away (its window gone, as
// at a close or a sign-out) comes back in the next such dialog of the run;
// a cancelled one keeps nothing.
TEST(RenameDialogWayOut, ANameTypedIntoADialogTakenAwayComesBackNextTime)
{
    platform::AnimationScale::setFactor(0);
    auto typeInto = [](QWidget* window) {
        RenameDialog::show(window, u"新建文件夹"_s, u"创建"_s, QString(), [](std::optional<QString>) {});
        return platform::OverlayHost::of(window).topContent()->findChild<QLineEdit*>(u"renameField"_s);
    };
    auto* window = new QWidget;
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    typeInto(window)->insert(u"细胞生物学"_s); // as typed: the field changes under the caret
    delete window;

    window = new QWidget;
    window->resize(800, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QLineEdit* field = typeInto(window);
    EXPECT_EQ(field->text(), u"细胞生物学"_s);
    QTest::mouseClick(platform::OverlayHost::of(window).topContent()->findChild<QPushButton*>(u"renameCancel"_s),
                      Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(typeInto(window)->text().isEmpty()) << "cancelled: nothing kept";
    delete window;
    // The dialog went unanswered but as it was opened: nothing to keep.
    window = new QWidget;
    window->show();
    EXPECT_TRUE(typeInto(window)->text().isEmpty());
    delete window;
}

} // namespace
} // namespace bw
