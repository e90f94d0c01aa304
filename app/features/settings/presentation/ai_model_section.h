#pragma once

#include <functional>
#include <optional>

#include "app/features/ai/domain/ai_model_config.h"
#include "app/features/settings/presentation/settings_controls.h"
#include "platform/state/provider.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;

namespace bw {

class AiSettingsNotifier;

// What the form held, unsaved, when it last went away (the page rebuilt by
// "退出登录", a new sign-in): the next form of this run opens with it.
struct AiModelFormKeep
{
    std::optional<AiModelConfig> unsaved;
};
extern const platform::Provider<AiModelFormKeep> aiModelFormKeepProvider;

// What the section shows of a key: nothing below 16 characters, else the
// first and the last four.
[[nodiscard]] QString maskKey(const QString& key);

// The "AI 模型" card: vendor, address, model and key of the user's own
// model, a connection test and saving. The form lives here for the life of
// the page; nothing is saved until "保存", and what was typed and not saved
// is kept (in memory only) for the next form of the run.
class AiModelSection final : public SettingsCard
{
    Q_OBJECT
public:
    using Notifier = std::function<AiSettingsNotifier&()>;
    using OpenUrl = std::function<bool(const QString& url)>; // the system browser

    using Keep = std::function<AiModelFormKeep&()>;

    AiModelSection(Notifier notifier, OpenUrl openUrl, QWidget* parent = nullptr, Keep keep = {});
    ~AiModelSection() override;

    // The saved configuration changed: the current line follows it, and the
    // form is filled from the first one that arrives.
    void savedConfigChanged();

    void applyPreset(const AiProviderPreset& preset);
    void fillFormFromConfig(const AiModelConfig& config);
    // None while a field is empty once trimmed.
    [[nodiscard]] std::optional<AiModelConfig> buildConfig() const;
    void save();
    void testConnection();
    void openKeyUrl();
    void setKeyShown(bool shown);

    [[nodiscard]] const AiProviderPreset& selectedPreset() const { return m_preset; }
    [[nodiscard]] QLineEdit* baseUrlField() const { return m_baseUrl; }
    // Shown beside the address while it is plain http.
    [[nodiscard]] bool showsUnencrypted() const;
    [[nodiscard]] QLineEdit* modelField() const { return m_model; }
    [[nodiscard]] QLineEdit* keyField() const { return m_key; }
    [[nodiscard]] bool isTesting() const { return m_testing; }
    [[nodiscard]] std::optional<QString> testMessage() const { return m_testMessage; }
    [[nodiscard]] bool testSucceeded() const { return m_testSucceeded; }

private:
    [[nodiscard]] QWidget* buildInput(QLineEdit* field, const QString& hint, bool obscure = false,
                                      QWidget* suffix = nullptr);
    [[nodiscard]] const std::optional<AiModelConfig>& saved() const;
    void refresh();
    void refreshChips();
    void refreshModelChips();

    // The fields as typed, untrimmed.
    [[nodiscard]] AiModelConfig form() const;

    Notifier m_notifier;
    OpenUrl m_openUrl;
    Keep m_keep;
    AiProviderPreset m_preset;
    bool m_keyShown = false;
    bool m_testing = false;
    std::optional<QString> m_testMessage;
    bool m_testSucceeded = false;
    bool m_formFilled = false;
    std::optional<AiModelConfig> m_savedSeen; // the saved configuration at the last refresh
    QString m_modelChipsOf;                   // the preset whose model chips are shown

    QLineEdit* m_baseUrl;
    QLineEdit* m_model;
    QLineEdit* m_key;
    QHBoxLayout* m_providerRow = nullptr;
    QHBoxLayout* m_modelRow = nullptr;
    QWidget* m_baseBlock = nullptr;
    QLabel* m_unencrypted = nullptr; // beside an http address
    QWidget* m_modelInput = nullptr;
    TextLink* m_keyLink = nullptr;
    SettingsClickable* m_eye = nullptr;
    SettingsButton* m_test = nullptr;
    QWidget* m_result = nullptr;
    QLabel* m_resultIcon = nullptr;
    QLabel* m_resultText = nullptr;
    QLabel* m_current = nullptr;
};

} // namespace bw
