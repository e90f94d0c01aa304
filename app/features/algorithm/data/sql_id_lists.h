#pragma once

#include <QString>
#include <QStringList>

#include "platform/sqlite/database.h"

namespace bw {

// "?,?,…" with one placeholder per value.
[[nodiscard]] inline QString placeholders(qsizetype count)
{
    QString out;
    out.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        out += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return out;
}

// Calls run once per chunk of ids that fits the variable limit beside
// `otherValues` more bound values; an empty list makes no call at all.
template <typename Run>
void forEachIdChunk(const QStringList& ids, int otherValues, Run run)
{
    const qsizetype chunkSize = platform::sqliteVariableLimit - otherValues;
    for (qsizetype start = 0; start < ids.size(); start += chunkSize)
        run(ids.mid(start, chunkSize));
}

} // namespace bw
