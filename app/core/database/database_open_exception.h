#pragma once

#include <QString>

#include "platform/core/app_exception.h"

namespace bw {

// Why the database file could not be opened. In every case the file is left as it was.
enum class DatabaseOpenFailure { notADatabase, locked, newerSchema, diskFull, notWritable, other };

class DatabaseOpenException : public AppException
{
public:
    DatabaseOpenException(DatabaseOpenFailure failure, QString message);

    [[nodiscard]] DatabaseOpenFailure failure() const noexcept { return m_failure; }

private:
    DatabaseOpenFailure m_failure;
};

} // namespace bw
