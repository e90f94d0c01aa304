#pragma once

#include <concepts>

#include <QString>
#include <QStringList>

namespace bw::test {

// The ids of records, in their order; a record without an id gives "".
template <typename Records>
QStringList idsOf(const Records& records)
{
    QStringList ids;
    for (const auto& record : records) {
        if constexpr (std::convertible_to<decltype(record.id), QString>)
            ids << record.id;
        else
            ids << record.id.value_or(QString());
    }
    return ids;
}

// The same ids in name order, for reads whose order is not part of the rule.
template <typename Records>
QStringList sortedIdsOf(const Records& records)
{
    QStringList ids = idsOf(records);
    ids.sort();
    return ids;
}

} // namespace bw::test
