/*
 * Loads in two steps, first the cards and then the review plan, and reports one end for each run.
 * start() raises m_generation and hands that number to the timers and callbacks it sets up;
 * finish() accepts only the current number while m_loading is set, so the first outcome decides
 * and later ones are ignored. The cards are in the model before the plan is looked for. A failed
 * read or plan load ends with an error, while a plan that merely takes too long does not.
 */
#include "app/features/notes/presentation/editor/editor_loader.h"

#include <utility>

#include <QPointer>

#include "app/features/auth/application/auth_providers.h"
#include "app/features/notes/application/note_repository_provider.h"
#include "app/features/notes/presentation/editor/editor_note_model.h"
#include "app/features/review/application/plan_notifier.h"
#include "app/features/review/application/review_notifier.h"
#include "app/utils/logging/app_logger.h"
#include "platform/state/provider_scope.h"
#include "platform/state/run_then.h"
#include "platform/ui/device_clock.h"

namespace bw {

using namespace Qt::StringLiterals;

namespace {

const QString timeoutMessage = u"编辑器初始化超时（超过 10s）"_s;
const QString planTimeoutWarning = u"桌面编辑器：_loadReviewPlan 超时，使用空计划兜底"_s;

} // namespace

// The job holds a share of the repository and copies of both ids, so it can run after the caller
// has returned.
std::function<StoredNote()> readStoredNote(std::shared_ptr<NoteRepository> repository, const QString& userId,
                                           const QString& noteId)
{
    return [repository = std::move(repository), userId, noteId] {
        StoredNote loaded;
        loaded.row = repository->folderById(userId, noteId);
        // A missing note comes back without a row and with an empty list.
        if (loaded.row)
            loaded.cards = repository->cardsByFolderId(userId, noteId);
        return loaded;
    };
}

EditorLoader::EditorLoader(platform::ProviderScope& scope, EditorNoteModel& model, std::optional<NoteType> newNoteType,
                           QObject* parent)
    : QObject(parent)
    , m_scope(&scope)
    , m_model(model)
    , m_newNoteType(newNoteType)
{
}

void EditorLoader::start()
{
    m_started = true;
    // An end reported by an earlier run no longer counts: a timer set under generation 1 finds 2
    // here and finish() drops it.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    emit stateChanged();
    QPointer<EditorLoader> self(this);
    platform::DeviceClock& clock = m_scope->read(platform::deviceClockProvider);
    // Bounds the whole run, plan step included. With the note read after 3 s, the plan may take
    // until 8 s and the editor opens without it; read after 7 s, this timer fires at 10 s, before
    // the plan's at 12 s, and the load fails.
    clock.after(this, initTimeoutMs, [this, generation] { finish(generation, timeoutMessage); });

    auto fail = [self, generation](const AppException& e) {
        if (self)
            self->finish(generation, u"编辑器初始化失败："_s + e.message());
    };
    auto planStep = [self, generation, fail] {
        if (!self)
            return;
        // Shared by the time-out and both answers of loadReviewPlan: whichever comes first sets
        // it, and the others then do not end the run.
        auto settled = std::make_shared<bool>(false);
        self->m_scope->read(platform::deviceClockProvider).after(self, planTimeoutMs, [self, generation, settled] {
            if (*settled)
                return;
            *settled = true;
            AppLogger::w(planTimeoutWarning);
            self->finish(generation, std::nullopt);
        });
        self->loadReviewPlan(
            [self, generation, settled] {
                if (!self || std::exchange(*settled, true))
                    return;
                self->finish(generation, std::nullopt);
            },
            [settled, fail](const AppException& e) {
                if (!std::exchange(*settled, true))
                    fail(e);
            });
    };
    const std::optional<QString> noteId = m_model.noteId();
    if (!noteId) {
        // Set first, as showStored without a row makes the default cards of the model's current
        // type.
        m_model.setNoteType(m_newNoteType.value_or(NoteType::qa));
        m_model.showStored(std::nullopt, {});
        planStep();
        return;
    }
    loadExistingNote(generation, *noteId, planStep, fail);
}

void EditorLoader::finish(quint64 generation, const std::optional<QString>& error)
{
    if (generation != m_generation || !m_loading)
        return;
    if (error) {
        AppLogger::e(*error);
        m_error = error;
    }
    // Cleared after m_error is set and before the signals, so a listener asking isShown() gets the
    // final answer.
    m_loading = false;
    emit stateChanged();
    emit finished();
}

void EditorLoader::retry()
{
    m_error.reset();
    start();
}

// Picks the plan of the note's review task, or the default plan when there is no task or its plan
// is not in the list. done() also follows when no plan was selected; failed() is left to errors of
// the two loads.
void EditorLoader::loadReviewPlan(std::function<void()> done, std::function<void(const AppException&)> failed)
{
    QPointer<EditorLoader> self(this);
    auto select = [self](const std::optional<ReviewPlan>& plan) {
        if (!self || !plan)
            return;
        self->m_model.setPlan(*plan);
        emit self->planSelected();
    };
    m_scope->read(planProvider)
        .loadPlans(
            [self, select, done, failed] {
                if (!self)
                    return;
                PlanNotifier& plans = self->m_scope->read(planProvider);
                const QList<ReviewPlan> list = plans.state();
                if (list.isEmpty()) {
                    done();
                    return;
                }
                const std::optional<QString> noteId = self->m_model.noteId();
                if (!noteId) {
                    select(plans.defaultPlan());
                    done();
                    return;
                }
                self->m_scope->read(reviewProvider)
                    .loadTaskByFolderId(
                        *noteId,
                        [self, select, done, list](std::optional<ReviewTask> task) {
                            if (!self)
                                return;
                            if (task) {
                                for (const ReviewPlan& plan : list) {
                                    if (plan.id && *plan.id == task->planId) {
                                        select(plan);
                                        done();
                                        return;
                                    }
                                }
                            }
                            select(self->m_scope->read(planProvider).defaultPlan());
                            done();
                        },
                        [self, failed](const AppException& e) {
                            if (self)
                                failed(e);
                        });
            },
            [self, failed](const AppException& e) {
                if (self)
                    failed(e);
            });
}

// Repository and user id are taken from the scope before the job starts, so the job itself does
// not use the scope. A note without a stored row still reaches showStored, which then offers
// default cards.
void EditorLoader::loadExistingNote(quint64 generation, const QString& noteId, std::function<void()> done,
                                    std::function<void(const AppException&)> failed)
{
    platform::runThen(
        this,
        readStoredNote(m_scope->readShared(noteRepositoryProvider), m_scope->read(currentUserProvider).userId(),
                       noteId),
        [this, generation, done](const StoredNote& loaded) {
            // A load that timed out, or that a retry replaced, changes nothing.
            if (generation != m_generation || !m_loading)
                return;
            m_model.showStored(loaded.row, loaded.cards);
            if (done)
                done();
        },
        [failed](const AppException& e) {
            if (failed)
                failed(e);
        });
}

} // namespace bw
