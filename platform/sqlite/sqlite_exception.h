#pragma once

#include <QString>

#include "platform/core/app_exception.h"

namespace bw::platform {

// Every non-OK SQLite result becomes one of these; callers never see an int code.
class SqliteException : public AppException
{
public:
    SqliteException(int code, QString message);

    [[nodiscard]] int code() const noexcept { return m_code; }
    [[nodiscard]] int primaryCode() const noexcept { return m_code & 0xff; }
    [[nodiscard]] bool isBusy() const noexcept;         // locked by another connection
    [[nodiscard]] bool isNotADatabase() const noexcept; // file is not SQLite (or encrypted)
    [[nodiscard]] bool isCorrupt() const noexcept;      // a SQLite file with damaged or missing pages
    [[nodiscard]] bool isDiskFull() const noexcept;
    [[nodiscard]] bool isNotWritable() const noexcept; // the file or its folder refuses this process
    [[nodiscard]] bool isConstraint() const noexcept;

private:
    int m_code;
};

} // namespace bw::platform
