#include "app/core/database/triggers_off.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include "platform/sqlite/database.h"
#include "platform/sqlite/sqlite_exception.h"

namespace bw {

TriggersOff::TriggersOff(platform::Database& db)
    : m_handle(db.handle())
{
    // Should the switch not take, the triggers would count every row a second
    // time beside the set-based statements: refuse instead.
    int isOn = 1;
    if (sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &m_wasOn) != SQLITE_OK
        || (m_wasOn != 0 && sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &isOn) != SQLITE_OK)
        || (m_wasOn != 0 && isOn != 0)) {
        m_wasOn = 0; // nothing to put back
        throw platform::SqliteException(SQLITE_ERROR, QStringLiteral("triggers could not be switched off"));
    }
}

TriggersOff::~TriggersOff()
{
    if (m_wasOn != 0)
        sqlite3_db_config(m_handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

} // namespace bw
