/*
 * Draws the state of a submitted task into the three container widgets the dialog keeps for it.
 * Each fill method takes its view's column from freshColumn, emptied of what it held, and builds
 * the widgets anew from the task passed in; fillProgress does so only when no progress bar is
 * there yet. The buttons lead back to the dialog's own methods, while the question cards and the
 * select-all button change no selection here and just make the task the focus task in aiProvider.
 * Cards of a long result arrive over several event-loop turns, so code running in between can meet
 * a partly filled list.
 */
#include "app/features/ai/presentation/ai_generate_dialog.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/components/spinner.h"
#include "app/features/ai/application/ai_notifier.h"
#include "app/features/ai/presentation/ai_dialog_parts.h"
#include "app/features/ai/presentation/ai_dialog_texts.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/retire_widget.h"

// The three views of a submitted run: progress, result and error.

using namespace Qt::StringLiterals;

namespace bw {

namespace texts = ai_dialog_texts;

namespace {

constexpr int progressBarWidth = 320;
constexpr qsizetype cardsPerTurn = 12;
// Cards built in one event-loop turn. A higher number fills the list in fewer turns, but each of
// them holds up the window longer.
constexpr int reasonInset = 40;
constexpr int failedFilesMaxHeight = 170;

// Returns the view's column, emptied, or a new one on first use. A widget keeps the layout it
// already has and refuses a second, so the old one is reused. Margins carry over from the first
// call; spacing is set by each caller.
QVBoxLayout* freshColumn(QWidget* view)
{
    if (QLayout* old = view->layout()) {
        platform::retireLayoutContents(old); // the import button goes from inside its own click
        // The cast is unchecked, so a view passed in here must not have been given another kind of
        // layout.
        return static_cast<QVBoxLayout*>(old);
    }
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

} // namespace

// Takes repeated calls as the task moves on. Rebuilding each time would restart the spinner and
// swap the buttons under the user's pointer. Nothing else in the view depends on the task, so
// these two updates also bring a view left from an earlier run up to date.
void AiGenerateDialog::fillProgress(const AiTaskState& task)
{
    // Only the message and the bar move while a run works.
    if (auto* bar = m_progressView->findChild<QProgressBar*>(u"progressBar"_s)) {
        // QProgressBar ignores a value outside its range: an unclamped 120 would leave the bar
        // where it stood, clamped it shows 100.
        bar->setValue(std::clamp(task.progress, 0, 100));
        // No null check is needed as long as the label and the bar are created together, as they
        // are below.
        m_progressView->findChild<QLabel*>(u"progressMessage"_s)->setText(task.message);
        return;
    }
    QVBoxLayout* column = freshColumn(m_progressView);
    column->setSpacing(12);
    // This stretch and the one at the end share the spare height, which keeps the block centred.
    column->addStretch();
    auto* spinner = new Spinner(44, QColor(0x60, 0xA5, 0xFA), m_progressView);
    spinner->setSpinning(true);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(
        aiTextLabel(texts::analyzing, u"color: white; font-size: 17px; font-weight: 600;"_s, m_progressView), 0,
        Qt::AlignHCenter);
    auto* message = aiTextLabel(task.message, u"color: #9ca3af; font-size: 13px;"_s, m_progressView);
    message->setObjectName(u"progressMessage"_s);
    column->addWidget(message, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* bar = new QProgressBar(m_progressView);
    // The name is also the mark that the view is built: the lookup at the top finds the bar by it,
    // so both must change together.
    bar->setObjectName(u"progressBar"_s);
    bar->setRange(0, 100);
    bar->setValue(std::clamp(task.progress, 0, 100));
    bar->setTextVisible(false);
    bar->setFixedSize(progressBarWidth, 6);
    bar->setStyleSheet(u"QProgressBar { background: rgba(255,255,255,0.1); border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3b82f6,"
                       " stop:1 #8b5cf6); border-radius: 3px; }"_s);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* cancel = aiButton(texts::cancel, u"cancelRun"_s, aiSecondaryButtonStyle(), m_progressView);
    connect(cancel, &QPushButton::clicked, this, &AiGenerateDialog::cancelRun);
    buttons->addWidget(cancel);
    auto* background = aiButton(texts::runInBackground, u"runInBackground"_s, aiSecondaryButtonStyle(), m_progressView);
    // Leaves the task running, unlike the cancel button beside it, which goes through cancelRun.
    connect(background, &QPushButton::clicked, this, &AiGenerateDialog::closeDialog);
    buttons->addWidget(background);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addWidget(aiTextLabel(texts::backgroundNote, u"color: #6b7280; font-size: 12px;"_s, m_progressView), 0,
                      Qt::AlignHCenter);
    column->addStretch();
}

// Rebuilds the whole view on each call, so heading, check mark, cards and count all come from the
// same task. The scroll area is new as well and starts at the top.
void AiGenerateDialog::fillResult(const AiTaskState& task)
{
    QVBoxLayout* column = freshColumn(m_resultView);
    column->setSpacing(12);
    const auto n = task.qaPairs.size();
    const auto k = std::count_if(task.qaPairs.begin(), task.qaPairs.end(), [](const QaPair& p) { return p.selected; });
    // The click handlers outlive this call, so they hold a copy of the id and no reference to
    // task. The scope may be gone by the time of a click, hence the test of m_scope inside.
    const QString id = task.id;
    auto focus = [this, id] {
        if (m_scope)
            m_scope->read(aiProvider).setFocusTask(id);
    };

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(aiIconLabel(AppIcon::check, 20, QColor(0x34, 0xD3, 0x99), m_resultView));
    auto* heading = aiTextLabel(texts::done.arg(n), u"color: white; font-size: 15px; font-weight: 600;"_s,
                                m_resultView);
    heading->setObjectName(u"resultHeading"_s);
    top->addWidget(heading, 1);
    auto* all = new QPushButton(texts::selectAll, m_resultView);
    all->setObjectName(u"selectAll"_s);
    all->setCheckable(true);
    // With 5 pairs, 5 selected give a check mark and 4 do not. Without n > 0 an empty result would
    // be marked too, since 0 equals 0.
    all->setChecked(n > 0 && k == n);
    all->setCursor(Qt::PointingHandCursor);
    if (all->isChecked())
        all->setIcon(AppIcons::icon(AppIcon::check, QColor(0x60, 0xA5, 0xFA)));
    all->setStyleSheet(
        u"QPushButton { background: transparent; border: 1px solid rgba(255,255,255,0.18); color: #d1d5db;"
        " border-radius: 8px; font-size: 13px; padding: 4px 10px; }"
        "QPushButton:checked { border-color: rgba(96,165,250,0.7); color: #bfdbfe; }"_s);
    // A checkable button flips itself before clicked is emitted, so the handler puts back the
    // state it had when built. setChecked does not emit clicked, so this cannot loop.
    connect(all, &QPushButton::clicked, this, [all, focus, checked = all->isChecked()] {
        all->setChecked(checked); // the mark follows the pairs, not the click
        focus();
    });
    top->addWidget(all);
    column->addLayout(top);
    if (task.tooLong > 0) {
        auto* tooLong = aiTextLabel(texts::tooLong.arg(task.tooLong), u"color: #fbbf24; font-size: 13px;"_s,
                                    m_resultView);
        tooLong->setObjectName(u"tooLongItems"_s);
        column->addWidget(tooLong);
    }

    auto* list = new QWidget;
    list->setObjectName(u"questionList"_s);
    auto* cards = new QVBoxLayout(list);
    // Flush with the header; the scroll bar, when shown, takes its own strip.
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    // The files that gave nothing come first, above the pairs of the others.
    if (!task.failedFiles.isEmpty())
        cards->addWidget(new AiFailedFilesBox(task.failedFiles, list));
    // 1 when the failed files box is there, otherwise 0. Pair i goes to position firstCard + i, so
    // with the box pair 3 lands at 4.
    const int firstCard = cards->count();
    // The batch function still runs for an empty list, but ends at once: min(0 + 12, 0) is 0.
    if (task.qaPairs.isEmpty()) {
        cards->addStretch();
        cards->addWidget(aiTextLabel(texts::nothingFound, u"color: #9ca3af; font-size: 14px;"_s, list), 0,
                         Qt::AlignHCenter);
        cards->addStretch();
    }
    // Item ids repeat within a batch, so cards are placed by position only.
    // A large run's cards are added a batch per event-loop turn, so the view
    // shows at once and stays responsive while the rest arrive.
    auto addCards = std::make_shared<std::function<void(qsizetype)>>();
    *addCards = [this, list, cards, focus, firstCard, pairs = task.qaPairs,
                 weak = std::weak_ptr(addCards)](qsizetype from) {
        // 30 pairs come as 0 to 11 right away, then 12 to 23, then 24 to 29; there to equals the
        // size and no further turn is queued.
        const qsizetype to = std::min(from + cardsPerTurn, pairs.size());
        for (qsizetype i = from; i < to; ++i) {
            auto* card = new AiQuestionCard(pairs[i], list);
            connect(card, &AiQuestionCard::clicked, this, focus);
            cards->insertWidget(firstCard + static_cast<int>(i), card);
        }
        if (to < pairs.size()) {
            // The function holds itself weakly, because a strong pointer stored inside it would
            // never let it be freed. The queued timer carries the strong one from turn to turn,
            // and the last batch queues none. With list as the timer's context, destroying the
            // list ends the chain.
            if (auto next = weak.lock())
                QTimer::singleShot(0, list, [next, to] { (*next)(to); });
        }
    };
    // Takes the spare height so that a few cards stay together at the top; later cards are
    // inserted ahead of it and push it down.
    cards->addStretch();
    (*addCards)(0);
    column->addWidget(aiScrollArea(list, m_resultView), 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(10);
    auto* count = aiTextLabel(texts::selected.arg(k).arg(n), u"color: #9ca3af; font-size: 13px;"_s, m_resultView);
    count->setObjectName(u"selectedCount"_s);
    bottom->addWidget(count, 1);
    auto* later = aiButton(
        texts::later, u"later"_s,
        u"QPushButton { background: transparent; border: none; color: #9ca3af; font-size: 14px; padding: 8px 12px; }"
        "QPushButton:hover { color: white; }"_s,
        m_resultView);
    connect(later, &QPushButton::clicked, this, &AiGenerateDialog::closeDialog);
    bottom->addWidget(later);
    // The members must point at the new button and spinner, since those of the previous fill were
    // retired with the old contents.
    m_import = aiButton(texts::importSelected, u"importSelected"_s, aiPrimaryButtonStyle(), m_resultView);
    m_import->setMinimumSize(150, 42);
    m_importSpinner = aiAddSpinner(m_import);
    connect(m_import, &QPushButton::clicked, this, &AiGenerateDialog::confirm);
    bottom->addWidget(m_import);
    column->addLayout(bottom);
    // A refill can come while an import is under way, so the current state is applied again to the
    // button just built.
    setImporting(m_importing);
}

// The last button depends on the failure: settings for a configuration error, other files for an
// input error, a retry for the rest. errorIsConfig is tested first and wins if both flags are set.
// Going back to the input is offered in each case.
void AiGenerateDialog::fillError(const AiTaskState& task)
{
    QVBoxLayout* column = freshColumn(m_errorView);
    column->setSpacing(10);
    column->addStretch();
    column->addWidget(aiIconLabel(AppIcon::alert, 48, QColor(0xF8, 0x71, 0x71), m_errorView), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    column->addWidget(aiTextLabel(texts::failed, u"color: white; font-size: 17px; font-weight: 600;"_s, m_errorView), 0,
                      Qt::AlignHCenter);
    // The fallback text stands in only when there is no message at all; a message that is present
    // but empty is shown as it is.
    auto* reason = aiTextLabel(task.errorMessage.value_or(texts::tryLater), u"color: #fca5a5; font-size: 13px;"_s,
                               m_errorView);
    reason->setObjectName(u"errorReason"_s);
    reason->setWordWrap(true);
    reason->setAlignment(Qt::AlignHCenter);
    // Added without an alignment, so the layout gives it the height its
    // wrapped lines need at the width it has; the margins keep lines short.
    reason->setContentsMargins(reasonInset, 0, reasonInset, 0);
    column->addWidget(reason);
    if (!task.failedFiles.isEmpty()) {
        column->addSpacing(6);
        // The list gets a scroll area of its own, so many failed files need not push the buttons
        // out of the view.
        auto* failed = aiScrollArea(new AiFailedFilesBox(task.failedFiles), m_errorView);
        failed->setObjectName(u"failedFilesScroll"_s);
        aiFitToContent(failed, failedFilesMaxHeight);
        column->addWidget(failed);
    }
    column->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    auto* again = aiButton(texts::inputAgain, u"inputAgain"_s, aiSecondaryButtonStyle(), m_errorView);
    connect(again, &QPushButton::clicked, this, &AiGenerateDialog::reset);
    buttons->addWidget(again);
    if (task.errorIsConfig) {
        auto* settings = aiButton(texts::openSettings, u"errorOpenSettings"_s, aiPrimaryButtonStyle(), m_errorView);
        connect(settings, &QPushButton::clicked, this, &AiGenerateDialog::openSettings);
        buttons->addWidget(settings);
    } else if (task.errorIsInput) {
        // The same files would fail the same way: offer others instead of a retry.
        auto* pick = aiButton(texts::pickAgain, u"errorPickAgain"_s, aiPrimaryButtonStyle(), m_errorView);
        connect(pick, &QPushButton::clicked, this, &AiGenerateDialog::pickOtherFiles);
        buttons->addWidget(pick);
    } else {
        auto* retryButton = aiButton(texts::retry, u"retry"_s, aiPrimaryButtonStyle(), m_errorView);
        connect(retryButton, &QPushButton::clicked, this, &AiGenerateDialog::retry);
        buttons->addWidget(retryButton);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();
}

} // namespace bw
