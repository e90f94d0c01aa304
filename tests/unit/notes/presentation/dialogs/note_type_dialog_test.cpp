/*
 * Checks the dialog that asks for the kind of a new note: its four tiles, and the single answer it
 * gives when a tile is clicked or the dialog is dismissed. SetUp() already opens one dialog, whose
 * callback counts answers and keeps the last one. Each test therefore starts with a layer on
 * screen and ends by checking that it is gone.
 */
#include <optional>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/features/notes/presentation/dialogs/note_type_dialog.h"
#include "tests/unit/notes/presentation/dialogs/dialog_window_fixture.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

class NoteTypeDialogTest : public test::DialogWindowTest
{
protected:
    void SetUp() override
    {
        test::DialogWindowTest::SetUp();
        NoteTypeDialog::show(&window, [this](std::optional<NoteType> type) {
            ++m_answers;
            m_type = type;
        });
    }

    [[nodiscard]] QList<QWidget*> options() { return content()->findChildren<QWidget*>(u"noteTypeOption"_s); }

    int m_answers = 0;
    std::optional<NoteType> m_type;
};

TEST_F(NoteTypeDialogTest, ListsTheCatalogInOrderAndAnswersTheClickedKind)
{
    ASSERT_NE(content(), nullptr);
    EXPECT_EQ(content()->width(), 520);
    const QList<QWidget*> tiles = options();
    ASSERT_EQ(tiles.size(), 4);
    const QStringList labels = {u"问答"_s, u"选择"_s, u"填空"_s, u"背诵"_s};
    for (int i = 0; i < 4; ++i) {
        // The property carries the enum's number, so tiles must stay in enum order; index 2 is the
        // fill-in kind that is clicked below.
        EXPECT_EQ(tiles[i]->property("noteType").toInt(), i);
        const QList<QLabel*> texts = tiles[i]->findChildren<QLabel*>();
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[0]->text(), labels[i]);
        EXPECT_FALSE(texts[1]->text().isEmpty());
    }
    EXPECT_EQ(tiles[2]->findChild<QLabel*>(u"noteTypeDescription"_s)->text(), u"挖空回忆，逐空输入答案"_s);

    // A click on the label inside the tile counts as a click on the tile.
    QTest::mouseClick(tiles[2], Qt::LeftButton, {}, QPoint(100, tiles[2]->height() / 2));
    EXPECT_EQ(m_answers, 1);
    EXPECT_EQ(m_type, NoteType::fillBlank);
    EXPECT_EQ(host().layerCount(), 0);
}

TEST_F(NoteTypeDialogTest, CloseButtonBarrierAndEscapeAnswerNothing)
{
    enum class Way { closeButton, barrier, escape };
    for (Way way : {Way::closeButton, Way::barrier, Way::escape}) {
        // The first round uses the dialog from SetUp(); it is closed by then, so the later rounds
        // open their own and restart the count.
        if (way != Way::closeButton) {
            m_answers = 0;
            NoteTypeDialog::show(&window, [this](std::optional<NoteType> type) {
                ++m_answers;
                m_type = type;
            });
        }
        // Seeded with a real kind, so that nullopt afterwards can only come from the callback and
        // not from the member's initial state.
        m_type = NoteType::qa;
        QWidget* dialog = content();
        ASSERT_NE(dialog, nullptr);
        switch (way) {
        case Way::closeButton:
            QTest::mouseClick(dialog->findChild<QWidget*>(u"noteTypeClose"_s), Qt::LeftButton);
            break;
        case Way::barrier:
            clickBarrier();
            break;
        case Way::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        }
        EXPECT_EQ(m_answers, 1) << int(way);
        EXPECT_EQ(m_type, std::nullopt) << int(way);
        EXPECT_EQ(host().layerCount(), 0) << int(way);
    }
}

} // namespace
} // namespace bw
