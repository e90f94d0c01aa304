/*
 * Checks what a drag in the folder tree carries and where it may be dropped. A dragged object is a
 * variant holding nothing, one row or a batch of rows. The tests build such values with row() and
 * pass them through the label and id accessors, the normalizing step, the folder drop rule and a
 * round trip over QMimeData. The rows are plain values in memory, so no widget or database takes
 * part.
 */
#include "app/features/notes/presentation/tree/tree_drag_data.h"

#include <memory>

#include <QMimeData>

#include <gtest/gtest.h>

#include "app/features/notes/presentation/list/note_drag_payload.h"
#include "tests/support/qt_printers.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;

// A null id leaves the row's id as constructed, while "" sets an empty one; normalizing must
// refuse both. Ancestors default to an empty list, a known top-level path, which is not the same
// as nullopt, a path that could not be read.
FolderPlanTaskVo row(const char* id, ContentType type, std::optional<QString> parent = std::nullopt,
                     std::optional<QStringList> ancestors = QStringList{})
{
    FolderPlanTaskVo r;
    if (id)
        r.id = QString::fromUtf8(id);
    r.type = type;
    r.parentId = std::move(parent);
    r.ancestors = std::move(ancestors);
    r.title = u"标题 "_s + QString::fromUtf8(id ? id : "");
    return r;
}

TEST(TreeDragData, LabelsCountBatchesAndNameSingleItems)
{
    const FolderPlanTaskVo a = row("a", ContentType::note);
    const FolderPlanTaskVo b = row("b", ContentType::folder);
    const FolderPlanTaskVo c = row("c", ContentType::note);
    EXPECT_EQ(TreeDragData{{a}}.feedbackLabel(), u"标题 a"_s);
    EXPECT_FALSE(TreeDragData{{a}}.isBatch());
    const TreeDragData batch{{a, b, c}};
    EXPECT_TRUE(batch.isBatch());
    // With more than one item the label gives the count, here 3, and no title.
    EXPECT_EQ(batch.feedbackLabel(), u"移动 3 个项目"_s);
    EXPECT_EQ(batch.ids(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
}

TEST(TreeDragData, NormalizeTakesRowsWithIdsAndNonEmptyBatches)
{
    const FolderPlanTaskVo a = row("a", ContentType::note);
    struct Case
    {
        const char* name;
        DraggedObject dragged;
        // nullopt means normalizing must give nothing; a number is how many items must come out.
        std::optional<int> count;
    };
    const Case cases[] = {
        {"nothing", std::monostate{}, std::nullopt},
        {"row without id", row(nullptr, ContentType::note), std::nullopt},
        {"row with empty id", row("", ContentType::note), std::nullopt},
        {"empty batch", TreeDragData{}, std::nullopt},
        {"row", a, 1},
        {"batch", TreeDragData{{a, row("b", ContentType::folder)}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TreeDragData> data = normalizeTreeDragData(c.dragged);
        // Both sides must agree before the loop goes on: data without an expected count would make
        // *c.count read an empty optional.
        ASSERT_EQ(data.has_value(), c.count.has_value());
        if (data) {
            EXPECT_EQ(data->items.size(), *c.count);
        }
    }
}

TEST(TreeDragData, FolderRowRefusesItselfAndItsAncestorsAndUnreadablePaths)
{
    // top ⊃ mid ⊃ target; outside is a second top-level folder.
    const FolderPlanTaskVo top = row("top", ContentType::folder);
    const FolderPlanTaskVo mid = row("mid", ContentType::folder, u"top"_s, QStringList{u"top"_s});
    const FolderPlanTaskVo target = row("target", ContentType::folder, u"mid"_s, QStringList{u"top"_s, u"mid"_s});
    const FolderPlanTaskVo outside = row("outside", ContentType::folder);
    const FolderPlanTaskVo noteHere = row("n1", ContentType::note, u"target"_s);
    const FolderPlanTaskVo noteAway = row("n2", ContentType::note, u"outside"_s);
    // The same folder with its ancestors missing. A dragged folder cannot be checked against them
    // and is refused, while a note is still accepted.
    FolderPlanTaskVo unreadable = target;
    unreadable.ancestors = std::nullopt;
    // The list ends with elsewhere although parentId is mid. The two disagree, so a folder is
    // refused as if the ancestors were unreadable.
    FolderPlanTaskVo wrongAncestors = target;
    wrongAncestors.ancestors = QStringList{u"elsewhere"_s};
    // Runs from the top folder down to the target's parent; the target itself is not in it.
    const QStringList path{u"top"_s, u"mid"_s};

    struct Case
    {
        const char* name;
        FolderPlanTaskVo target;
        QStringList path;
        DraggedObject dragged;
        bool accepted;
    };
    // One refused item refuses its whole batch: noteAway is accepted alone but not together with
    // top. In the last case the target's own ancestors are empty, so top is found through the path
    // alone.
    const Case cases[] = {
        {"itself", target, path, target, false},
        {"its parent", target, path, mid, false},
        {"its top folder", target, path, top, false},
        {"a folder outside", target, path, outside, true},
        {"a note already inside", target, path, noteHere, true},
        {"a note elsewhere", target, path, noteAway, true},
        {"a batch holding an ancestor", target, path, TreeDragData{{noteAway, top}}, false},
        {"a batch from outside", target, path, TreeDragData{{noteAway, outside}}, true},
        {"nothing we know", target, path, std::monostate{}, false},
        {"unreadable ancestors, a folder", unreadable, path, outside, false},
        {"unreadable ancestors, a note", unreadable, path, noteAway, true},
        {"ancestors not ending with the parent", wrongAncestors, path, outside, false},
        {"the shown path alone names the ancestor", row("t2", ContentType::folder), QStringList{u"top"_s}, top, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canDropOnFolder(c.target, c.path, c.dragged), c.accepted);
    }
}

TEST(TreeDragData, MimeDataCarriesRowsOnlyInsideTheProcess)
{
    const FolderPlanTaskVo a = row("a", ContentType::note);
    const FolderPlanTaskVo b = row("b", ContentType::folder);

    // mimeDataFor hands over a raw pointer that the caller owns here.
    std::unique_ptr<QMimeData> single(mimeDataFor(TreeDragData{{a}}));
    const DraggedObject one = draggedObjectOf(single.get());
    ASSERT_TRUE(std::holds_alternative<FolderPlanTaskVo>(one));
    EXPECT_EQ(std::get<FolderPlanTaskVo>(one), a);
    // A single row is what the note list's folder cards read.
    EXPECT_EQ(readDraggedRow(single.get()), a);

    std::unique_ptr<QMimeData> batch(mimeDataFor(TreeDragData{{a, b}}));
    const DraggedObject two = draggedObjectOf(batch.get());
    ASSERT_TRUE(std::holds_alternative<TreeDragData>(two));
    EXPECT_EQ(std::get<TreeDragData>(two).ids(), (QStringList{u"a"_s, u"b"_s}));
    // A batch is not offered as a row, so a reader of single rows gets nothing rather than its
    // first item.
    EXPECT_FALSE(readDraggedRow(batch.get()));

    // The right format name with bytes that mimeDataFor did not write, and a text equal to a row
    // id: neither may be taken for a row.
    QMimeData foreign;
    foreign.setData(QString::fromLatin1(noteDragMimeType), QByteArray("12345"));
    foreign.setText(u"a"_s);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(draggedObjectOf(&foreign)));
}

} // namespace
} // namespace bw
