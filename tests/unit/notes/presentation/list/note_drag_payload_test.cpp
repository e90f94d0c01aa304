#include <memory>

#include <gtest/gtest.h>

#include <QMimeData>

#include "app/features/notes/presentation/list/note_drag_payload.h"

using namespace Qt::StringLiterals;

namespace bw {
namespace {

FolderPlanTaskVo row(const QString& id, ContentType type = ContentType::note)
{
    FolderPlanTaskVo vo;
    vo.id = id;
    vo.type = type;
    vo.title = u"标题 "_s + id;
    return vo;
}

TEST(NoteDragPayload, RowAndBatchRoundTripThroughTheToken)
{
    const std::unique_ptr<QMimeData> single(createRowDragData(row(u"n1"_s)));
    ASSERT_TRUE(single->hasFormat(QString::fromLatin1(noteDragMimeType)));
    EXPECT_EQ(single->formats().size(), 1); // only the token travels
    EXPECT_EQ(readDraggedRow(single.get()), row(u"n1"_s));
    EXPECT_FALSE(readNoteDragPayload(single.get())->isBatch());

    const std::unique_ptr<QMimeData> batch(createBatchDragData({row(u"n1"_s), row(u"f1"_s, ContentType::folder)}));
    const auto payload = readNoteDragPayload(batch.get());
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->isBatch());
    EXPECT_EQ(payload->items.size(), 2);
    EXPECT_EQ(payload->items[1].id, u"f1"_s);
    EXPECT_FALSE(readDraggedRow(batch.get())); // a batch is for the tree only

    const std::unique_ptr<QMimeData> one(createBatchDragData({row(u"n2"_s)}));
    EXPECT_EQ(readDraggedRow(one.get()), row(u"n2"_s));
    EXPECT_EQ(createBatchDragData({}), nullptr);
}

TEST(NoteDragPayload, ForeignOrStaleDataIsRefused)
{
    EXPECT_FALSE(readNoteDragPayload(nullptr));

    QMimeData text;
    text.setText(u"n1"_s);
    EXPECT_FALSE(readNoteDragPayload(&text));

    // Same format, but a token this process never issued.
    QMimeData forged;
    forged.setData(QString::fromLatin1(noteDragMimeType), "00000000-0000-0000-0000-000000000000/1");
    EXPECT_FALSE(readNoteDragPayload(&forged));

    // A copy of a live token made outside the drag is still ours; once the
    // drag's data is gone, its token is dead.
    QMimeData copy;
    {
        const std::unique_ptr<QMimeData> live(createRowDragData(row(u"n3"_s)));
        copy.setData(QString::fromLatin1(noteDragMimeType), live->data(QString::fromLatin1(noteDragMimeType)));
        EXPECT_TRUE(readDraggedRow(&copy));
    }
    EXPECT_FALSE(readDraggedRow(&copy));
}

} // namespace
} // namespace bw
