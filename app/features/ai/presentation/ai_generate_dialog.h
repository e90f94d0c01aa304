#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/features/ai/domain/ai_state.h"
#include "app/features/ai/domain/generated_item.h"
#include "platform/state/provider.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace bw::platform {
class ProviderScope;
}

namespace bw {

class AiFileArea;
class AiTypeChip;
class Spinner;

enum class AiInputType { image, file, text };

struct AiPickedFile
{
    QString name;
    QString path;
    qint64 size = 0;
    bool operator==(const AiPickedFile&) const = default;
};

// Lets the user pick several files of the kind, on the UI thread; empty when
// cancelled. Throws AppException when the picker itself fails.
using AiFilePicker = std::function<QStringList(AiInputType kind)>;
extern const platform::Provider<AiFilePicker> aiFilePickerProvider;

// The text of a dialog a way out took away (the window or the session
// closing it) before it was sent: the next dialog of this run opens with it.
struct AiTextKeep
{
    QString text;
};
extern const platform::Provider<AiTextKeep> aiTextKeepProvider;

// "1023B", "2KB", "1.5MB".
[[nodiscard]] QString formatFileSize(qint64 bytes);

// The modal dialog that turns pasted text, images or documents into notes:
// choice of material, input with the requested counts per question type,
// then the run's progress, result or error. Closing it never stops a run.
class AiGenerateDialog final : public QWidget
{
    Q_OBJECT
public:
    enum class View { choice, input, progress, result, error };

    AiGenerateDialog(platform::ProviderScope& scope, std::optional<QString> parentFolderId, int level,
                     std::function<void()> onOpenSettings, QWidget* parent = nullptr);
    ~AiGenerateDialog() override;

    // Opens the dialog over context's window; closed runs once it has gone.
    static void show(QWidget* context, std::function<void()> onOpenSettings, std::optional<QString> parentFolderId,
                     int level, std::function<void()> closed = {});

    [[nodiscard]] View view() const { return m_view; }
    [[nodiscard]] std::optional<AiInputType> inputType() const { return m_inputType; }
    [[nodiscard]] const std::optional<QString>& taskId() const { return m_taskId; }
    [[nodiscard]] const NoteTypeCounts& counts() const { return m_counts; }
    [[nodiscard]] const QList<AiPickedFile>& files() const { return m_files; }
    [[nodiscard]] AiTypeChip* chip(const QString& type) const;

    // What the buttons do, for the screenshot tool and tests.
    void choose(AiInputType type);
    void pickFiles();
    void start();
    // Stops the followed run and goes back to the input, which stays filled.
    void cancelRun();
    void closeDialog();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildChoiceView();
    QWidget* buildInputView();
    void reset();
    // After a run whose every file failed for its own content: the same kind, no files, the picker.
    void pickOtherFiles();
    void refresh();
    void showTask(const AiTaskState& task);
    void fillProgress(const AiTaskState& task);
    void fillResult(const AiTaskState& task);
    void fillError(const AiTaskState& task);
    void setCount(const QString& type, int count);
    void setSubmitting(bool submitting);
    void setImporting(bool importing);
    void submitFailed(const AppException& error);
    void confirm();
    void retry();
    void openSettings();
    void showConfigMissing();
    void loadRememberedCounts();
    void saveCounts() const;
    [[nodiscard]] NoteTypeCounts requestedCounts() const;

    QPointer<platform::ProviderScope> m_scope;
    std::optional<QString> m_parentFolderId;
    int m_level;
    std::function<void()> m_onOpenSettings;

    std::optional<AiInputType> m_inputType;
    std::optional<QString> m_taskId;
    QList<AiPickedFile> m_files;
    bool m_submitting = false;
    bool m_importing = false;
    bool m_closing = false;
    QString m_sentText; // the text of the last submission, which needs no keeping
    std::shared_ptr<AiTextKeep> m_keep;
    int m_runSerial = 0; // callbacks of a run started before the last start or cancel change nothing
    NoteTypeCounts m_counts;
    View m_view = View::choice;
    std::optional<AiTaskState> m_shownTask;

    QLabel* m_notice = nullptr;
    QStackedWidget* m_views = nullptr;
    QLabel* m_inputTitle = nullptr;
    QStackedWidget* m_inputArea = nullptr;
    QPlainTextEdit* m_text = nullptr;
    AiFileArea* m_fileArea = nullptr;
    QList<AiTypeChip*> m_chips;
    QLabel* m_total = nullptr;
    QPushButton* m_start = nullptr;
    Spinner* m_startSpinner = nullptr;
    QPushButton* m_import = nullptr;
    Spinner* m_importSpinner = nullptr;
    QWidget* m_progressView = nullptr;
    QWidget* m_resultView = nullptr;
    QWidget* m_errorView = nullptr;
};

} // namespace bw
