#pragma once

#include <QDateTime>

#include "app/features/review/data/review_repository_impl.h"
#include "tests/support/review/review_data_fixture.h"

namespace bw::test {

// The local review repository at a fixed system time, with no service behind it.
class LocalReviewRepositoryTest : public ReviewDataTest
{
protected:
    const QDateTime m_systemNow = localTime(2025, 3, 1, 10, 0);
    ReviewRepositoryImpl m_repo{
        nullptr,
        nullptr,
        {.canSync = [] { return false; }, .pool = &m_pool, .systemNow = [this] { return m_systemNow; }}};
};

} // namespace bw::test
