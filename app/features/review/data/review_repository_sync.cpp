// The direct service calls that follow the local writes, run in the background.
#include "app/features/review/data/review_repository_impl.h"

#include <nlohmann/json.hpp>

#include "app/core/database/database_service.h"
#include "app/core/journal/direct_write.h"
#include "app/features/review/data/review_messages.h"
#include "app/features/review/data/task_api_service.h"
#include "app/features/review/data/task_dao.h"
#include "app/core/journal/change_collector.h"

namespace bw {

namespace {

QStringList entityIdsOf(const QList<JournalMark>& marks)
{
    QStringList ids;
    ids.reserve(marks.size());
    for (const JournalMark& mark : marks)
        ids.append(mark.entityId);
    return ids;
}

} // namespace

void ReviewRepositoryImpl::syncTasksToServer(const QString& userId, const QList<ReviewTask>& tasks,
                                             QList<JournalMark> marks, const QString& failureText) const
{
    runInBackground([api = m_taskApi, canSync = m_options.canSync, userId, tasks, marks, failureText] {
        runDirectWrite({userId, entityIdsOf(marks)}, canSync, failureText, [&] {
            {
                const CreationFlight flight = ChangeCollector(userId).sendCreations(marks);
                // Only the creations still pending: a task deleted meanwhile is not sent.
                platform::Json items = platform::Json::array();
                for (const ReviewTask& task : tasks)
                    if (flight.carries(task.id.value_or(QString())))
                        items.push_back(TaskApiService::createItem(task));
                if (items.empty())
                    return;
                api->createTasks(items);
            }
            ChangeCollector(userId).markChangesSynced(marks);
        });
    });
}

void ReviewRepositoryImpl::syncDeleteTasksToServer(const QString& userId, const QStringList& taskIds,
                                                   QList<JournalMark> marks) const
{
    runInBackground([api = m_taskApi, canSync = m_options.canSync, userId, taskIds, marks] {
        runDirectWrite({userId, taskIds}, canSync, review_messages::syncDeleteTasksFailed, [&] {
            // One failure stops the rest; no row is marked, also not for ids
            // the service has already deleted, so the sync engine sends them all.
            for (const QString& id : taskIds)
                api->deleteTask(id);
            ChangeCollector(userId).markChangesSynced(marks);
        });
    });
}

void ReviewRepositoryImpl::syncTaskUpdatesToServer(const QString& userId, QList<JournalMark> marks) const
{
    runInBackground([api = m_taskApi, canSync = m_options.canSync, userId, marks] {
        runDirectWrite({userId, entityIdsOf(marks)}, canSync, review_messages::syncTaskUpdatesFailed, [&] {
            // Each task as it is now; one failure stops the rest and marks
            // nothing, so the sync engine sends them all.
            QList<JournalMark> sent;
            for (const JournalMark& mark : marks) {
                // A creation not yet on the service is the sync engine's to send.
                const platform::Rows pending = DatabaseService::rawQuery(
                    QStringLiteral("SELECT operation FROM sync_items WHERE user_id = ? AND entity_id = ?"),
                    {platform::jsonText(userId), platform::jsonText(mark.entityId)});
                if (!pending.empty() && pending.front().value("operation", std::string()) == "CREATE")
                    continue;
                const std::optional<ReviewTask> task = TaskDao::getTaskById(userId, mark.entityId);
                if (!task)
                    continue;
                api->updateTask(TaskApiService::completionBody(*task));
                sent.append(mark);
            }
            ChangeCollector(userId).markChangesSynced(sent);
        });
    });
}

void ReviewRepositoryImpl::syncCompleteToServer(const QString& userId, const QString& taskId,
                                                std::optional<JournalMark> mark) const
{
    runInBackground([api = m_taskApi, canSync = m_options.canSync, userId, taskId, mark] {
        runDirectWrite({userId, {taskId}}, canSync, review_messages::syncCompletionFailed, [&] {
            // Sends the task as it is now, which may already include a later grading.
            const std::optional<ReviewTask> task = TaskDao::getTaskById(userId, taskId);
            if (!task)
                return;
            api->updateTask(TaskApiService::completionBody(*task));
            // The review log's journal row stays for the synchronisation engine;
            // a later change of the task (a newer mark) stays pending too.
            if (mark)
                ChangeCollector(userId).markChangesSynced({*mark});
        });
    });
}

} // namespace bw
