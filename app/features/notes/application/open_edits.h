#pragma once

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "platform/state/provider.h"

namespace bw {

// A way out of the screens that does not go through the editor's own 返回.
enum class LeaveWay {
    close,          // the window's close: may ask the user
    signOut,        // "退出登录": may ask the user
    refusedSession, // the service refused the sign-in: cannot ask
    terminate,      // the process is told to end (a desktop log-out): cannot ask
};

[[nodiscard]] inline bool canAsk(LeaveWay way)
{
    return way == LeaveWay::close || way == LeaveWay::signOut;
}

enum class LeaveAnswer {
    go,   // what could be kept is stored locally; the way out goes on
    stay, // the user went back to the edits
};

// The open edits that a way out asks before it goes, so that sign-out, the
// window's close, a refused sign-in and a request to end the process need
// not know the screens that hold them. An edit answers after its local write
// only; what the service must get goes by the journal or in the background.
class OpenEdits final : public QObject
{
    Q_OBJECT
public:
    using Keep = std::function<void(LeaveWay way, std::function<void(LeaveAnswer)> answer)>;

    explicit OpenEdits(QObject* parent = nullptr);

    // Asked on every way out while owner lives.
    void add(QObject* owner, Keep keep);

    // Asks every open edit; done gets go once each let go, stay when one
    // stayed. A way that is already being asked is not asked again: the
    // request is dropped and false returned (two "退出登录" clicks while a
    // save runs make one sign-out).
    bool leave(LeaveWay way, std::function<void(LeaveAnswer)> done);
    [[nodiscard]] bool isLeaving(LeaveWay way) const { return m_leaving.contains(way); }
    [[nodiscard]] int openCount() const;

    // What an edit that could not ask could not keep, for the message of the
    // way out; taking it empties it.
    void reportNotKept(const QString& what) { m_notKept.append(what); }
    [[nodiscard]] QStringList takeNotKept() { return std::exchange(m_notKept, {}); }

    // Ends the process with exitCode once the open edits have stored what
    // they can (a way that cannot ask), at the latest after endBoundMs. A
    // second request while one runs changes nothing.
    void leaveAndEndProcess(int exitCode);
    static constexpr int endBoundMs = 5000;

private:
    struct Entry
    {
        QPointer<QObject> owner;
        Keep keep;
    };
    std::vector<Entry> m_entries;
    std::set<LeaveWay> m_leaving;
    bool m_ending = false;
    QStringList m_notKept;
};

extern const platform::Provider<OpenEdits> openEditsProvider;

} // namespace bw
