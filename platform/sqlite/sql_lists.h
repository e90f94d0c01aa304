#pragma once

#include <algorithm>
#include <string>

#include <QString>
#include <QStringList>

#include "platform/sqlite/database.h"

namespace bw::platform {

// "?,?,?": one placeholder per value of an IN list.
[[nodiscard]] QString sqlPlaceholders(qsizetype count);

// Runs run(slice) for consecutive slices of `values`, each small enough to be
// bound beside `otherParameters` more values in one statement. An empty list
// runs nothing. Writers wrap the calls in one transaction to stay atomic.
template <typename F>
void forEachChunk(const QStringList& values, qsizetype otherParameters, F&& run)
{
    const qsizetype perChunk = std::max<qsizetype>(1, sqliteVariableLimit - otherParameters);
    for (qsizetype start = 0; start < values.size(); start += perChunk)
        run(values.mid(start, perChunk));
}

// The values as one JSON array text, bound once and read with json_each(?):
// long lists cost less this way than one placeholder per value.
[[nodiscard]] std::string jsonTextList(const QStringList& values);

// The values as bound arguments, after `leading` ones.
[[nodiscard]] SqlArgs textArgs(const QStringList& values, SqlArgs leading = {});

} // namespace bw::platform
