/*
 * Keeps the list of open edits and runs a vote among them before the app goes out some way. Each
 * edit answers through a callback, at once or later, and the last answer delivers the result.
 * Ending the process uses the same vote with a time limit beside it.
 */
#include "app/features/notes/application/open_edits.h"

#include <algorithm>
#include <memory>

#include <QCoreApplication>
#include <QTimer>

namespace bw {

OpenEdits::OpenEdits(QObject* parent)
    : QObject(parent)
{
}

void OpenEdits::add(QObject* owner, Keep keep)
{
    std::erase_if(m_entries, [](const Entry& e) { return !e.owner; });
    m_entries.push_back({owner, std::move(keep)});
}

int OpenEdits::openCount() const
{
    // Entries of destroyed owners stay listed until the next add or leave, so only live owners
    // count.
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.owner; }));
}

bool OpenEdits::leave(LeaveWay way, std::function<void(LeaveAnswer)> done)
{
    if (m_leaving.contains(way))
        return false;
    std::erase_if(m_entries, [](const Entry& e) { return !e.owner; });
    if (m_entries.empty()) {
        done(LeaveAnswer::go);
        return true;
    }
    struct Round
    {
        std::size_t waiting = 0;
        LeaveAnswer answer = LeaveAnswer::go;
        std::function<void(LeaveAnswer)> done;
    };
    // The full count is set before anyone is asked; otherwise an edit that answers at once could
    // finish the round early. With three edits answering go, stay, go, it falls 3, 2, 1, 0 and
    // done gets stay.
    auto round = std::make_shared<Round>(Round{.waiting = m_entries.size(), .done = std::move(done)});
    m_leaving.insert(way);
    QPointer<OpenEdits> self(this);
    // A copy: an answer given at once may open or close another editor.
    const std::vector<Entry> asked = m_entries;
    for (const Entry& entry : asked) {
        auto once = std::make_shared<bool>(false);
        auto answer = [self, way, round, once](LeaveAnswer a) {
            // A second answer from the same edit would lower the count twice.
            if (std::exchange(*once, true))
                return;
            if (a == LeaveAnswer::stay)
                round->answer = LeaveAnswer::stay;
            if (--round->waiting > 0)
                return;
            // Cleared before done runs, so done may start the same way out again.
            if (self)
                self->m_leaving.erase(way);
            round->done(round->answer);
        };
        if (entry.owner)
            entry.keep(way, answer);
        else
            answer(LeaveAnswer::go); // gone meanwhile, with nothing to ask
    }
    return true;
}

void OpenEdits::leaveAndEndProcess(int exitCode)
{
    if (std::exchange(m_ending, true))
        return;
    auto ended = std::make_shared<bool>(false);
    auto end = [ended, exitCode] {
        if (!std::exchange(*ended, true))
            QCoreApplication::exit(exitCode);
    };
    // A local write that hangs (a locked file) does not hold the end.
    QTimer::singleShot(endBoundMs, this, end);
    // False means this way is already being asked by someone else, whose done would not end the
    // process.
    if (!leave(LeaveWay::terminate, [end](LeaveAnswer) { end(); }))
        end();
}

const platform::Provider<OpenEdits> openEditsProvider([](platform::Ref&) { return std::make_shared<OpenEdits>(); },
                                                      QStringLiteral("openEditsProvider"));

} // namespace bw
