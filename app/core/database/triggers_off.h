#pragma once

struct sqlite3;

namespace bw::platform {
class Database;
} // namespace bw::platform

namespace bw {

// The connection runs no trigger while a bulk write whose derived tables are
// kept by set-based statements runs: a trigger fired for a row, even one whose
// condition then fails, costs about as much as the row's own write. SQLite
// compiles the cached statements again after each switch. Nested, the inner
// one changes nothing.
class TriggersOff
{
public:
    explicit TriggersOff(platform::Database& db);
    ~TriggersOff();
    TriggersOff(const TriggersOff&) = delete;
    TriggersOff& operator=(const TriggersOff&) = delete;

private:
    sqlite3* m_handle;
    int m_wasOn = 1;
};

} // namespace bw
