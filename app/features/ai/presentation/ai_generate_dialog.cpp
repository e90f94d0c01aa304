/*
 * Runs AI note generation as one fixed-size panel whose view follows from two optional values: the
 * chosen input type and the id of the followed task. Changes to either end in refresh, which shows
 * the task's progress, result or error if the task is in the shared AI state, else the input view,
 * else the choice view. start submits text or files and gets the task id back through callbacks
 * tied to a run number, so a cancelled run can no longer touch the dialog. Question counts are
 * remembered between openings, and unsent text survives when the panel goes without its own close.
 */
#include "app/features/ai/presentation/ai_generate_dialog.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/app_icons.h"
#include "app/components/glass_border_painter.h"
#include "app/components/spinner.h"
#include "app/components/typed_input.h"
#include "app/features/ai/application/ai_notifier.h"
#include "app/features/ai/application/ai_remembered_counts.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/ai/domain/ai_chat_exception.h"
#include "app/features/ai/presentation/ai_dialog_parts.h"
#include "app/features/ai/presentation/ai_dialog_texts.h"
#include "app/features/ai/presentation/ai_type_chip.h"
#include "app/features/notes/application/folder_list_notifier.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/channels/file_selector_client.h"
#include "platform/channels/host_channels.h"
#include "platform/state/provider_scope.h"
#include "platform/ui/overlay_host.h"
#include "platform/ui/plain_label.h"
#include "platform/ui/tool_tip.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace texts = ai_dialog_texts;

namespace {

// The panel never resizes: the constructor fixes this size and sizeHint reports the same one to
// the overlay.
constexpr int dialogWidth = 640;
constexpr int dialogHeight = 620;
constexpr int dialogRadius = 24;
constexpr int defaultCount = 10;
// Sent as the source of both text and file submissions.
const QString manualSource = u"MANUAL"_s;

// One question type the user can ask for. The type string is the key that ties together the chip,
// its entry in m_counts, the remembered counts and the request, so it must be the same in all of
// them.
struct TypeChipSpec
{
    QString type;
    AppIcon icon;
    QString label;
    QColor colour;
};
// The order here is the order of the chips on screen and of the entries in m_counts and in the
// request.
const TypeChipSpec typeChips[] = {
    {u"qa"_s, AppIcon::chat, u"问答"_s, QColor(0x60, 0xA5, 0xFA)},
    {u"choice"_s, AppIcon::checklist, u"选择"_s, QColor(0x34, 0xD3, 0x99)},
    {u"fill_blank"_s, AppIcon::pencil, u"填空"_s, QColor(0xFB, 0xBF, 0x24)},
};

// One way to supply material. The title serves twice: on the choice card and as the heading of the
// input view.
struct ChoiceSpec
{
    AiInputType type;
    AppIcon icon;
    QColor colour;
    QString title;
    QString line1;
    QString line2;
};
// The position in this table decides the place in the grid of the choice view, where the third
// entry gets the wide second row.
const ChoiceSpec choices[] = {
    {AiInputType::image, AppIcon::image, QColor(0x60, 0xA5, 0xFA), u"图片导入"_s, u"上传照片 / 截图，"_s,
     u"识别要点生成笔记"_s},
    {AiInputType::file, AppIcon::document, QColor(0x34, 0xD3, 0x99), u"文档导入"_s, u"支持 PDF / Word / TXT / MD，"_s,
     u"最多可上传 10 个"_s},
    {AiInputType::text, AppIcon::text, QColor(0xC0, 0x84, 0xFC), u"文字导入"_s, u"粘贴大段文字内容，"_s,
     u"提炼要点生成笔记"_s},
};

// The search result is dereferenced without an end check, so an input type passed here must have a
// row in choices.
const ChoiceSpec& choiceOf(AiInputType type)
{
    return *std::find_if(std::begin(choices), std::end(choices),
                         [type](const ChoiceSpec& c) { return c.type == type; });
}

// Gives each question type an entry from the start, since setCount changes existing entries and
// never adds one.
NoteTypeCounts initialCounts()
{
    NoteTypeCounts counts;
    for (const TypeChipSpec& spec : typeChips)
        counts.emplace_back(spec.type, defaultCount);
    return counts;
}

} // namespace

// Bytes are shown exactly, KB rounded to a whole number and MB with one decimal: 1023 gives
// "1023B", 1536 is 1.5 KB and rounds to "2KB", and 1572864 gives "1.5MB". The limits belong to the
// larger unit, so 1024 is already "1KB".
QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = 1024 * 1024;
    if (bytes < kib)
        return QString::number(bytes) + u"B"_s;
    if (bytes < mib)
        return QString::number(std::llround(double(bytes) / double(kib))) + u"KB"_s;
    return QString::number(double(bytes) / double(mib), 'f', 1) + u"MB"_s;
}

// Puts the file picker behind a provider, so another function can stand in for the host's dialog.
// The channels are captured when the provider is built, and each call makes its own selector.
// Kinds other than image get the document filter; pickFiles turns text away before it comes here.
const platform::Provider<AiFilePicker> aiFilePickerProvider(
    [](platform::Ref& ref) {
        return std::make_shared<AiFilePicker>([channels = ref.read(platform::hostChannelsProvider)](AiInputType kind) {
            const platform::FileSelectorClient selector(channels);
            if (kind == AiInputType::image)
                return selector.openFiles(
                    {{u"图片"_s, {u"jpg"_s, u"jpeg"_s, u"png"_s, u"gif"_s, u"webp"_s, u"bmp"_s}}});
            return selector.openFiles({{u"文档"_s, {u"pdf"_s, u"doc"_s, u"docx"_s, u"txt"_s, u"md"_s}}});
        });
    },
    QStringLiteral("aiFilePickerProvider"));

// Holds pasted text between two dialogs: the destructor of one writes it, the constructor of the
// next takes it out.
const platform::Provider<AiTextKeep> aiTextKeepProvider([](platform::Ref&) { return std::make_shared<AiTextKeep>(); },
                                                        QStringLiteral("aiTextKeepProvider"));

// The order matters. The views are built first, because setCount and refresh use their labels and
// chips, and the watches come after that. The kept text is restored once textChanged is connected,
// so that it is marked as unsent input like freshly pasted text.
AiGenerateDialog::AiGenerateDialog(platform::ProviderScope& scope, std::optional<QString> parentFolderId, int level,
                                   std::function<void()> onOpenSettings, QWidget* parent)
    : QWidget(parent)
    , m_scope(&scope)
    , m_parentFolderId(std::move(parentFolderId))
    , m_level(level)
    , m_onOpenSettings(std::move(onOpenSettings))
    , m_counts(initialCounts())
{
    setObjectName(u"aiGenerateDialog"_s);
    setFixedSize(dialogWidth, dialogHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);
    column->addWidget(buildHeader());
    // refresh picks the first two pages by index, 0 for choice and 1 for input, so they must stay
    // first and in this order. The three pages after them start empty and are filled by showTask.
    m_views = new QStackedWidget(this);
    m_views->addWidget(buildChoiceView());
    m_views->addWidget(buildInputView());
    m_progressView = new QWidget(m_views);
    m_resultView = new QWidget(m_views);
    m_errorView = new QWidget(m_views);
    m_views->addWidget(m_progressView);
    m_views->addWidget(m_resultView);
    m_views->addWidget(m_errorView);
    column->addWidget(m_views, 1);

    // Writes the first total. Changing the entries during this loop is fine, as setCount assigns
    // values in place and does not add or remove entries.
    for (const auto& [type, count] : m_counts)
        setCount(type, count);
    scope.watch(aiProvider, this, [this] { refresh(); });
    scope.watch(aiSettingsProvider, this, [this] { refresh(); });
    loadRememberedCounts();
    // Pasted text not sent yet: a window close asks before it goes.
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_text->toPlainText().trimmed();
        markTypedInput(this, !text.isEmpty() && text != m_sentText);
    });
    // The dialog holds the keep itself, so the destructor can write to it without asking the
    // scope. The text is cleared once taken, so it is restored into one dialog and not again into
    // later ones.
    m_keep = scope.readShared(aiTextKeepProvider);
    if (!m_keep->text.isEmpty()) {
        m_text->setPlainText(m_keep->text);
        m_keep->text.clear();
    }
    refresh();
}

// The text box is a child widget and is deleted later, in the base class destructor, so it can
// still be read here.
AiGenerateDialog::~AiGenerateDialog()
{
    // Gone by a way out, not by its own close: what was pasted and not sent
    // waits for the next opening.
    const QString text = m_text->toPlainText();
    // The comparison uses trimmed text because m_sentText is stored trimmed: after sending "abc",
    // a box holding " abc " counts as sent. What is kept is the untrimmed text, exactly as the
    // user left it.
    if (!m_closing && m_keep && !text.trimmed().isEmpty() && text.trimmed() != m_sentText)
        m_keep->text = text;
}

// The closed callback runs whatever the answer was, and may be empty. Escape and outside clicks
// are switched off, so a stray key or click cannot end the dialog and lose its input.
void AiGenerateDialog::show(QWidget* context, std::function<void()> onOpenSettings,
                            std::optional<QString> parentFolderId, int level, std::function<void()> closed)
{
    auto* dialog = new AiGenerateDialog(platform::ProviderScope::of(context), std::move(parentFolderId), level,
                                        std::move(onOpenSettings));
    platform::OverlayHost::of(context).showDialog(
        dialog,
        [closed = std::move(closed)](std::optional<bool>) {
            if (closed)
                closed();
        },
        platform::DialogOptions{.dismissOnEscape = false, .dismissOnOutsideClick = false});
}

QSize AiGenerateDialog::sizeHint() const
{
    return QSize(dialogWidth, dialogHeight);
}

QWidget* AiGenerateDialog::buildHeader()
{
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* emblem = new QWidget(header);
    emblem->setFixedSize(32, 32);
    emblem->setStyleSheet(u"background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #3b82f6, stop:1 #8b5cf6);"
                          " border-radius: 10px;"_s);
    auto* emblemLayout = new QHBoxLayout(emblem);
    emblemLayout->setContentsMargins(0, 0, 0, 0);
    emblemLayout->addWidget(aiIconLabel(AppIcon::sparkle, 18, Qt::white, emblem), 0, Qt::AlignCenter);
    row->addWidget(emblem);
    row->addWidget(aiTextLabel(texts::title, u"color: white; font-size: 18px; font-weight: 600;"_s, header), 1);
    auto* close = new QToolButton(header);
    close->setObjectName(u"aiDialogClose"_s);
    close->setIcon(AppIcons::icon(AppIcon::close, QColor(0x9C, 0xA3, 0xAF)));
    close->setIconSize(QSize(18, 18));
    close->setFixedSize(32, 32);
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(u"QToolButton { background: transparent; border: none; border-radius: 16px; }"
                         "QToolButton:hover { background: rgba(255,255,255,0.1); }"_s);
    platform::ToolTip::attach(close, texts::close);
    connect(close, &QToolButton::clicked, this, &AiGenerateDialog::closeDialog);
    row->addWidget(close);
    column->addLayout(row);

    auto* notice = new QWidget(header);
    notice->setObjectName(u"aiNotice"_s);
    notice->setAttribute(Qt::WA_StyledBackground);
    notice->setStyleSheet(u"#aiNotice { background: rgba(59,130,246,0.12); border: 1px solid rgba(96,165,250,0.25);"
                          " border-radius: 10px; }"_s);
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, 8, 12, 8);
    noticeRow->setSpacing(8);
    noticeRow->addWidget(aiIconLabel(AppIcon::info, 16, QColor(0x93, 0xC5, 0xFD), notice), 0, Qt::AlignTop);
    // Stays empty until refresh writes the notice with the model's name.
    m_notice = aiTextLabel(QString(), u"color: #bfdbfe; font-size: 12px;"_s, notice);
    m_notice->setObjectName(u"aiNoticeText"_s);
    m_notice->setWordWrap(true);
    noticeRow->addWidget(m_notice, 1);
    column->addWidget(notice);
    return header;
}

QWidget* AiGenerateDialog::buildChoiceView()
{
    auto* view = new QWidget(this);
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->setSpacing(14);
    // Row is i / 2 and column is i % 2: cards 0 and 1 share row 0, and card 2 starts row 1 at
    // column 0. The bound must match the number of entries in choices.
    for (int i = 0; i < 3; ++i) {
        const ChoiceSpec& spec = choices[i];
        auto* card = new AiChoiceCard(spec.icon, spec.colour, spec.title, spec.line1, spec.line2, view);
        card->setObjectName(u"choiceCard%1"_s.arg(i));
        connect(card, &AiChoiceCard::clicked, this, [this, type = spec.type] { choose(type); });
        // The text card takes the whole second row.
        grid->addWidget(card, i / 2, i % 2, 1, i == 2 ? 2 : 1);
    }
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    return view;
}

// Creates the text box, chips, total and start button that the rest of the class uses without null
// checks, so it has to run before setCount, refresh and setSubmitting.
QWidget* AiGenerateDialog::buildInputView()
{
    auto* view = new QWidget(this);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* back = aiButton(
        texts::back, u"inputBack"_s,
        u"QPushButton { background: rgba(255,255,255,0.06); color: #d1d5db; border: none; border-radius: 8px;"
        " font-size: 13px; padding: 5px 10px 5px 6px; }"
        "QPushButton:hover { background: rgba(255,255,255,0.12); }"_s,
        view);
    back->setIcon(AppIcons::icon(AppIcon::back, QColor(0xD1, 0xD5, 0xDB)));
    back->setIconSize(QSize(14, 14));
    connect(back, &QPushButton::clicked, this, &AiGenerateDialog::reset);
    top->addWidget(back);
    m_inputTitle = aiTextLabel(QString(), u"color: white; font-size: 15px; font-weight: 600;"_s, view);
    m_inputTitle->setObjectName(u"inputTitle"_s);
    top->addWidget(m_inputTitle, 1);
    column->addLayout(top);

    // Page 0 is the text box and page 1 the file area; refresh selects them by these numbers.
    m_inputArea = new QStackedWidget(view);
    m_text = new QPlainTextEdit(m_inputArea);
    m_text->setObjectName(u"aiText"_s);
    m_text->setPlaceholderText(texts::textHint);
    m_text->setStyleSheet(u"QPlainTextEdit { background: rgba(255,255,255,0.05); color: #f3f4f6; font-size: 14px;"
                          " border: 1px solid rgba(255,255,255,0.14); border-radius: 14px; padding: 10px; }"
                          "QPlainTextEdit:focus { border-color: rgba(96,165,250,0.7); }"_s);
    m_inputArea->addWidget(m_text);
    // Made without a parent, as adding it to the stack below gives it one.
    m_fileArea = new AiFileArea;
    connect(m_fileArea, &AiFileArea::pickRequested, this, &AiGenerateDialog::pickFiles);
    m_inputArea->addWidget(m_fileArea);
    column->addWidget(m_inputArea, 1);

    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(8);
    countRow->addWidget(aiTextLabel(texts::types, u"color: #9ca3af; font-size: 13px;"_s, view));
    for (const TypeChipSpec& spec : typeChips) {
        auto* chip = new AiTypeChip(spec.type, spec.icon, spec.label, spec.colour, defaultCount, view);
        // A change made on the chip goes to setCount, which stores it and updates the total. The
        // type is copied into the lambda, so the handler knows which entry to change.
        connect(chip, &AiTypeChip::countChanged, this, [this, type = spec.type](int count) { setCount(type, count); });
        m_chips << chip;
        countRow->addWidget(chip);
    }
    countRow->addStretch();
    m_total = aiTextLabel(QString(), u"color: #d1d5db; font-size: 13px;"_s, view);
    m_total->setObjectName(u"countTotal"_s);
    countRow->addWidget(m_total);
    column->addLayout(countRow);

    m_start = aiButton(texts::start, u"startButton"_s, aiPrimaryButtonStyle(), view);
    m_start->setMinimumHeight(44);
    m_startSpinner = aiAddSpinner(m_start);
    connect(m_start, &QPushButton::clicked, this, &AiGenerateDialog::start);
    column->addWidget(m_start);
    return view;
}

// Gives null for a type without a chip, which setCount allows for.
AiTypeChip* AiGenerateDialog::chip(const QString& type) const
{
    for (AiTypeChip* c : m_chips) {
        if (c->type() == type)
            return c;
    }
    return nullptr;
}

// The file area is prepared for text too, where it stays hidden behind the text page.
void AiGenerateDialog::choose(AiInputType type)
{
    m_inputType = type;
    m_fileArea->setFiles(type == AiInputType::image, m_files);
    refresh();
}

// The pasted text stays for the next choice of text; files belong to one kind.
void AiGenerateDialog::reset()
{
    // Dropping both the input type and the task id is what makes refresh fall through to the
    // choice view.
    m_inputType.reset();
    m_taskId.reset();
    m_files.clear();
    refresh();
}

// Drops the followed task but keeps the input type, so the input view is back before the picker
// opens. If the user then picks nothing, that view stays with an empty file area.
void AiGenerateDialog::pickOtherFiles()
{
    m_taskId.reset();
    m_files.clear();
    if (m_inputType)
        m_fileArea->setFiles(*m_inputType == AiInputType::image, m_files);
    refresh();
    pickFiles();
}

// Single entry point for counts, used by the chips, the remembered values and the constructor. A
// type not in m_counts changes nothing but still has the total recomputed.
void AiGenerateDialog::setCount(const QString& type, int count)
{
    for (auto& [key, value] : m_counts) {
        if (key == type)
            value = std::clamp(count, 0, AiTypeChip::maxCount);
    }
    // A chip that already shows the count is left alone. This matters when the call came from the
    // chip's own countChanged, as the two would otherwise keep calling each other.
    if (AiTypeChip* c = chip(type); c && c->count() != count)
        c->setCount(count);
    // Summed afresh from the stored, clamped values: counts of 5, 0 and 3 show a total of 8.
    int sum = 0;
    for (const auto& entry : m_counts)
        sum += entry.second;
    m_total->setText(texts::total.arg(sum));
}

// Derives the whole view from the current state, so it can be called at any time after
// construction and as often as needed. The notice is updated first, whichever view follows.
void AiGenerateDialog::refresh()
{
    if (!m_scope)
        return;
    const std::optional<AiModelConfig>& config = m_scope->read(aiSettingsProvider).state();
    m_notice->setText(texts::notice.arg(config ? config->model : texts::noModel));

    const AiState& state = m_scope->read(aiProvider).state();
    // An id that the state no longer knows gives null, and the dialog falls back to the input or
    // choice view instead of showing a stale task.
    const AiTaskState* task = m_taskId ? state.task(*m_taskId) : nullptr;
    if (task) {
        showTask(*task);
        return;
    }
    // Forgets the last drawn task, so that the same task is filled in again if it is shown later.
    m_shownTask.reset();
    if (!m_inputType) {
        m_view = View::choice;
        m_views->setCurrentIndex(0);
        return;
    }
    m_view = View::input;
    m_inputTitle->setText(choiceOf(*m_inputType).title);
    m_inputArea->setCurrentIndex(*m_inputType == AiInputType::text ? 0 : 1);
    m_views->setCurrentIndex(1);
}

// Both watched providers lead here, often with nothing new for this task. Comparing with the
// stored copy avoids rebuilding the view each time.
void AiGenerateDialog::showTask(const AiTaskState& task)
{
    if (m_shownTask && *m_shownTask == task)
        return;
    m_shownTask = task;
    switch (task.status) {
    case AiStatus::analyzing:
        m_view = View::progress;
        fillProgress(task);
        m_views->setCurrentWidget(m_progressView);
        break;
    case AiStatus::success:
        m_view = View::result;
        fillResult(task);
        m_views->setCurrentWidget(m_resultView);
        break;
    case AiStatus::error:
        m_view = View::error;
        fillError(task);
        m_views->setCurrentWidget(m_errorView);
        break;
    }
}

// Text input has no files to pick, so it is turned away along with a missing scope or input type.
// A failing picker is reported and leaves the earlier selection as it was.
void AiGenerateDialog::pickFiles()
{
    if (!m_scope || !m_inputType || *m_inputType == AiInputType::text)
        return;
    QStringList paths;
    try {
        paths = m_scope->read(aiFilePickerProvider)(*m_inputType);
    } catch (const AppException& e) {
        ToastUtils::showError(this, texts::pickFailed + e.message());
        return;
    }
    // An empty answer means nothing was picked, so the old list is kept. Otherwise the new paths
    // replace it completely; they are not added to it.
    if (paths.isEmpty())
        return;
    m_files.clear();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        m_files << AiPickedFile{info.fileName(), path, info.size()};
    }
    m_fileArea->setFiles(*m_inputType == AiInputType::image, m_files);
}

// Leaves out types set to zero: counts of 5, 0 and 3 give two entries, qa with 5 and fill_blank
// with 3. An empty result tells start that no type was asked for.
NoteTypeCounts AiGenerateDialog::requestedCounts() const
{
    NoteTypeCounts requested;
    for (const auto& [type, count] : m_counts) {
        if (count > 0)
            requested.emplace_back(type, std::clamp(count, 1, AiTypeChip::maxCount));
    }
    return requested;
}

// Submits one run. m_submitting stops a second click from sending the same input twice, and each
// early return after setSubmitting(true) has to switch it off again or the button would stay
// blocked.
void AiGenerateDialog::start()
{
    if (m_submitting || !m_scope || !m_inputType)
        return;
    const NoteTypeCounts requested = requestedCounts();
    if (requested.empty()) {
        ToastUtils::showError(this, texts::noCounts);
        return;
    }
    // Saved before submitting, so the chosen counts are remembered even if the submission fails.
    saveCounts();
    AiNotifier& ai = m_scope->read(aiProvider);
    // A pending type can be named only when a single one was requested; with two or more the
    // notifier is told nothing.
    if (requested.size() == 1)
        ai.setPendingNoteType(requested.front().first);
    setSubmitting(true);

    // The callbacks can outlive this run or the dialog. The guard covers a deleted dialog, the
    // number a cancelled run: if start sets it to 1 and cancelRun raises it to 2, a late callback
    // holding 1 does nothing.
    const int serial = ++m_runSerial;
    QPointer<AiGenerateDialog> guard(this);
    auto followed = [guard, serial] { return guard && guard->m_runSerial == serial; };
    // Registration gives the id early, so refresh can show progress while the task runs. Finishing
    // sets the id again and frees the start button.
    AiRunCallbacks callbacks{.onRegistered =
                                 [guard, followed](const QString& id) {
                                     if (followed()) {
                                         guard->m_taskId = id;
                                         guard->refresh();
                                     }
                                 },
                             .onFinished =
                                 [guard, followed](const QString& id) {
                                     if (!followed())
                                         return;
                                     guard->m_taskId = id;
                                     guard->setSubmitting(false);
                                     guard->refresh();
                                 },
                             .onFailure =
                                 [guard, followed](const AppException& e) {
                                     if (followed())
                                         guard->submitFailed(e);
                                 }};

    if (*m_inputType == AiInputType::text) {
        const QString text = m_text->toPlainText().trimmed();
        if (text.isEmpty()) {
            ToastUtils::showError(this, texts::noText);
            setSubmitting(false);
            return;
        }
        // Recorded before the call, so that a failure reported even during the call finds the text
        // marked as sent and can undo that in submitFailed.
        m_sentText = text;
        markTypedInput(this, false);
        ai.submitAnalyze(manualSource, text, u"text"_s, m_parentFolderId, m_level, requested, std::move(callbacks));
        return;
    }
    if (m_files.isEmpty()) {
        ToastUtils::showError(this, texts::noFiles);
        setSubmitting(false);
        return;
    }
    // One kind applies to the whole batch, since the picked files belong to a single input type.
    const QString kind = *m_inputType == AiInputType::image ? u"image"_s : u"file"_s;
    QList<AiBatchFile> batch;
    for (const AiPickedFile& file : m_files) {
        if (!file.path.isEmpty())
            batch << AiBatchFile{file.path, file.name, kind};
    }
    ai.submitAnalyzeWithFileBatch(batch, manualSource, m_parentFolderId, m_level, requested, std::move(callbacks));
}

// Input type, text and files are kept, so refresh returns to the filled input view and the user
// can start again. The id is needed for cancelTask and is dropped only afterwards.
void AiGenerateDialog::cancelRun()
{
    if (!m_scope || !m_taskId)
        return;
    m_scope->read(aiProvider).cancelTask(*m_taskId);
    // Cuts off the callbacks of the cancelled run; without this a late one could set the task id
    // again and bring its view back.
    ++m_runSerial;
    m_taskId.reset();
    setSubmitting(false);
    refresh();
}

// The typed-input mark is set by hand here, because the text itself did not change and textChanged
// will not fire. A missing configuration gets its own dialog with a way to the settings; other
// errors become a toast.
void AiGenerateDialog::submitFailed(const AppException& error)
{
    setSubmitting(false);
    m_sentText.clear(); // not taken: still the user's to keep
    markTypedInput(this, !m_text->toPlainText().trimmed().isEmpty());
    if (dynamic_cast<const AiConfigMissingException*>(&error)) {
        showConfigMissing();
        return;
    }
    ToastUtils::showError(this, texts::submitFailed + error.message());
}

// The answer may arrive after this dialog is gone, hence the guard. No answer counts as no, so
// settings open only on an explicit true.
void AiGenerateDialog::showConfigMissing()
{
    QPointer<AiGenerateDialog> guard(this);
    platform::OverlayHost::of(this).showDialog(
        new AiConfigMissingDialog,
        [guard](std::optional<bool> answer) {
            if (answer.value_or(false) && guard)
                guard->openSettings();
        },
        platform::DialogOptions{.dismissOnEscape = true, .dismissOnOutsideClick = false});
}

// The flag blocks start, while the label gives way to the spinner so that the two do not overlap.
void AiGenerateDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_start->setText(submitting ? QString() : texts::start);
    m_startSpinner->setSpinning(submitting);
}

// The flag is stored even when there is no import button, as confirm depends on it and not on the
// button.
void AiGenerateDialog::setImporting(bool importing)
{
    m_importing = importing;
    if (!m_import)
        return;
    m_import->setText(importing ? QString() : texts::importSelected);
    m_importSpinner->setSpinning(importing);
}

// Imports the ticked pairs of the followed task and then closes the dialog.
void AiGenerateDialog::confirm()
{
    if (m_importing || !m_scope || !m_taskId)
        return;
    AiNotifier& ai = m_scope->read(aiProvider);
    const AiTaskState* task = ai.state().task(*m_taskId);
    if (!task)
        return;
    // An empty list of pairs also ends here, since none_of is true for it.
    if (std::none_of(task->qaPairs.begin(), task->qaPairs.end(), [](const QaPair& p) { return p.selected; })) {
        ToastUtils::showError(this, texts::noneSelected);
        return;
    }
    setImporting(true);
    // batchImport takes no task id, so the task has to be made the focused one first.
    ai.setFocusTask(*m_taskId);
    const int n = ai.batchImport();
    ai.markTaskViewed(*m_taskId);
    QPointer<AiGenerateDialog> guard(this);
    // The toast goes to the window rather than to this dialog, which is closed on the next step.
    // The guard is needed because the folder refresh may finish after the dialog is gone.
    auto finish = [guard, n] {
        if (!guard)
            return;
        ToastUtils::showSuccess(guard->window(), texts::imported.arg(n));
        guard->closeDialog();
    };
    // Without a parent folder there is no folder list to reload, so the dialog closes at once;
    // with one it waits for the refresh.
    if (!m_parentFolderId) {
        finish();
        return;
    }
    m_scope->read(folderListProvider(m_parentFolderId)).refresh(finish, [guard](const AppException& e) {
        if (!guard)
            return;
        ToastUtils::showError(guard, texts::importFailed + e.message());
        guard->setImporting(false);
    });
}

// retryTask returns the id to follow from now on. If it throws, the assignment does not happen and
// the error view keeps its old task.
void AiGenerateDialog::retry()
{
    if (!m_scope || !m_taskId)
        return;
    try {
        m_taskId = m_scope->read(aiProvider).retryTask(*m_taskId);
    } catch (const AppException& e) {
        ToastUtils::showError(this, texts::retryFailed + e.message());
        return;
    }
    // Forces a fresh fill even if the retried task equals the one last drawn.
    m_shownTask.reset();
    refresh();
}

// The callback is copied to the stack first, because closing may destroy this dialog and its
// members. Closing before the call also keeps the panel from lying over the settings.
void AiGenerateDialog::openSettings()
{
    std::function<void()> onOpenSettings = m_onOpenSettings;
    closeDialog();
    if (onOpenSettings)
        onOpenSettings();
}

// Ends the dialog once; later calls return at the flag. The flag is set before anything else so
// that the destructor knows the user closed it and keeps no text. Clearing the box also fires
// textChanged, which removes the unsent-input mark.
void AiGenerateDialog::closeDialog()
{
    if (m_closing)
        return;
    m_closing = true;
    saveCounts();
    m_text->clear();
    platform::OverlayHost::answer(this, false);
}

// Asks for the stored counts of the known types, handing over maxCount as the limit. Types missing
// from the answer keep their default. The callback uses the chips and the total, so the input view
// must exist before this is called.
void AiGenerateDialog::loadRememberedCounts()
{
    QStringList types;
    for (const TypeChipSpec& spec : typeChips)
        types << spec.type;
    AiRememberedCounts::read(this, types, AiTypeChip::maxCount, [this](const NoteTypeCounts& counts) {
        for (const auto& [type, count] : counts)
            setCount(type, count);
        refresh();
    });
}

// Writes the full list and not requestedCounts, so a type switched off with zero is remembered as
// zero.
void AiGenerateDialog::saveCounts() const
{
    AiRememberedCounts::write(m_counts);
}

// Fills first and draws the border on top, both with the same radius so that their corners match.
// The gradient runs from the top edge to the full height of the panel.
void AiGenerateDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opaque: only the barrier around the panel lets the page show through.
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0x1E, 0x27, 0x3D));
    fill.setColorAt(1, QColor(0x13, 0x19, 0x2A));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), dialogRadius, dialogRadius);
    GlassBorderPainter{dialogRadius, GlassBorderPainter::defaultColors(), 1.0}.paint(painter, size());
}

} // namespace bw
