/*
 * Lets note rows be dragged between widgets of one process without serialising them. Creating a
 * drag files the rows in a static registry under a fresh token and puts just the token into the
 * mime data; reading looks the token up and returns a copy. The entry goes when the mime data is
 * destroyed. folderAcceptsDrop() is a separate check that works on the rows alone.
 */
#include "app/features/notes/presentation/list/note_drag_payload.h"

#include <QByteArray>
#include <QHash>
#include <QMimeData>
#include <QObject>
#include <QUuid>

namespace bw {
namespace {

// Random per process, so that a token copied from another run never matches.
const QByteArray& processNonce()
{
    static const QByteArray nonce = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    return nonce;
}

QHash<QByteArray, NoteDragPayload>& registry()
{
    static QHash<QByteArray, NoteDragPayload> entries;
    return entries;
}

QMimeData* registerPayload(NoteDragPayload payload)
{
    static quint64 counter = 0;
    // Gives nonce/1, nonce/2 and so on, so two drags of one run cannot share an entry.
    const QByteArray token = processNonce() + '/' + QByteArray::number(++counter);
    registry().insert(token, std::move(payload));
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(noteDragMimeType), token);
    // Ties the entry to the mime data; without this the registry would grow with each drag.
    QObject::connect(data, &QObject::destroyed, [token] { registry().remove(token); });
    return data;
}

} // namespace

QMimeData* createRowDragData(const FolderPlanTaskVo& row)
{
    return registerPayload({.items = {row}});
}

QMimeData* createBatchDragData(const QList<FolderPlanTaskVo>& rows)
{
    if (rows.isEmpty())
        return nullptr;
    return registerPayload({.items = rows});
}

std::optional<NoteDragPayload> readNoteDragPayload(const QMimeData* data)
{
    const QString format = QString::fromLatin1(noteDragMimeType);
    if (data == nullptr || !data->hasFormat(format))
        return std::nullopt;
    const auto found = registry().constFind(data->data(format));
    if (found == registry().constEnd() || found->items.isEmpty())
        return std::nullopt;
    // A copy, so the caller's rows outlast the registry entry.
    return *found;
}

std::optional<FolderPlanTaskVo> readDraggedRow(const QMimeData* data)
{
    const auto payload = readNoteDragPayload(data);
    if (!payload || payload->items.size() != 1)
        return std::nullopt;
    return payload->items.front();
}

bool folderAcceptsDrop(const FolderPlanTaskVo& target, const FolderPlanTaskVo& dragged, const QStringList& shownPath)
{
    // Rows without an id cannot be compared, so they are refused.
    if (!target.id || !dragged.id || dragged.id->isEmpty() || *dragged.id == *target.id)
        return false;
    if (dragged.type != ContentType::folder)
        return true;
    // With parent "b", stored ancestors "a", "b" pass this test, while "a" alone or an empty list
    // refuses the folder.
    const QString parent = target.parentId.value_or(QString());
    const QStringList stored = target.ancestors.value_or(QStringList());
    if (!parent.isEmpty() && (stored.isEmpty() || stored.back() != parent))
        return false;
    return !stored.contains(*dragged.id) && !shownPath.contains(*dragged.id);
}

} // namespace bw
