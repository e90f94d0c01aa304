#include "app/features/settings/presentation/ai_model_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/utils/toast/toast_utils.h"

using namespace Qt::StringLiterals;

namespace bw {

namespace {

const QString labelStyle = u"font-size: 13px; font-weight: bold; color: #cbd5e1;"_s;

// The eye at the end of the key input: crossed while the key is visible.
class EyeToggle final : public SettingsClickable
{
public:
    EyeToggle(std::function<void()> action, QWidget* parent)
        : SettingsClickable(std::move(action), parent)
    {
        setFixedSize(28, 28);
    }
    void setShown(bool shown)
    {
        m_shown = shown;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppIcons::paint(p, m_shown ? AppIcon::eyeOff : AppIcon::eye, QRectF(5, 5, 18, 18),
                        isHovered() ? QColor::fromRgba(0xFFE2E8F0) : QColor::fromRgba(0xFF94A3B8));
    }

private:
    bool m_shown = false;
};

// Never called from a handler of a chip in row: those are deleted at once.
void clearRow(QHBoxLayout* row)
{
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

const platform::Provider<AiModelFormKeep> aiModelFormKeepProvider([](platform::Ref&) {
    return std::make_shared<AiModelFormKeep>();
});

QString maskKey(const QString& key)
{
    // Below 16 characters the two ends would give away most of the key.
    if (key.size() < 16)
        return u"****"_s;
    return key.left(4) + u"****"_s + key.right(4);
}

AiModelSection::AiModelSection(Notifier notifier, OpenUrl openUrl, QWidget* parent, Keep keep)
    : SettingsCard(parent)
    , m_notifier(std::move(notifier))
    , m_openUrl(std::move(openUrl))
    , m_keep(std::move(keep))
    , m_preset(AiProviderPresets::all().first())
    , m_baseUrl(new QLineEdit(this))
    , m_model(new QLineEdit(this))
    , m_key(new QLineEdit(this))
{
    setObjectName(u"settingsAiSection"_s);
    m_baseUrl->setObjectName(u"aiBaseUrl"_s);
    m_model->setObjectName(u"aiModel"_s);
    m_key->setObjectName(u"aiKey"_s);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22);
    column->setSpacing(10);
    column->addWidget(settingsText(u"AI 模型"_s, u"font-size: 17px; font-weight: bold; color: white;"_s, this));
    auto* explanation = settingsText(
        u"本软件不提供 AI 生成服务。请选择模型厂商并填写您自己的 API Key，笔记生成将由本机直接调用该模型完成，文件不会上传到我们的服务器。"_s,
        u"font-size: 13px; color: #94a3b8;"_s, this);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    column->addSpacing(4);
    column->addWidget(settingsText(u"模型厂商"_s, labelStyle, this));
    m_providerRow = new QHBoxLayout;
    m_providerRow->setSpacing(8);
    column->addLayout(m_providerRow);

    m_baseBlock = new QWidget(this);
    auto* baseColumn = new QVBoxLayout(m_baseBlock);
    baseColumn->setContentsMargins(0, 4, 0, 0);
    baseColumn->setSpacing(8);
    baseColumn->addWidget(settingsText(u"接口地址 (baseURL)"_s, labelStyle, m_baseBlock));
    m_unencrypted = settingsText(u"（未加密连接）"_s, u"font-size: 12px; color: #fbbf24;"_s, this);
    m_unencrypted->setObjectName(u"aiUnencrypted"_s);
    baseColumn->addWidget(
        buildInput(m_baseUrl, u"https://api.example.com/v1（OpenAI 兼容地址）"_s, false, m_unencrypted));
    column->addWidget(m_baseBlock);
    connect(m_baseUrl, &QLineEdit::textChanged, this,
            [this](const QString& url) { m_unencrypted->setVisible(AiSettingsNotifier::sendsUnencrypted(url)); });
    m_unencrypted->setVisible(false);

    column->addSpacing(4);
    column->addWidget(settingsText(u"模型"_s, labelStyle, this));
    m_modelRow = new QHBoxLayout;
    m_modelRow->setSpacing(8);
    column->addLayout(m_modelRow);
    m_modelInput = buildInput(m_model, QString());
    column->addWidget(m_modelInput);
    connect(m_model, &QLineEdit::textChanged, this, [this] { refreshModelChips(); });

    column->addSpacing(4);
    auto* keyHead = new QHBoxLayout;
    keyHead->addWidget(settingsText(u"API Key"_s, labelStyle, this));
    keyHead->addStretch(1);
    m_keyLink = new TextLink(
        AppIcon::openInNew, u"获取 Key"_s, [this] { openKeyUrl(); }, this);
    m_keyLink->setObjectName(u"aiKeyLink"_s);
    keyHead->addWidget(m_keyLink);
    column->addLayout(keyHead);
    auto* eye = new EyeToggle([this] { setKeyShown(!m_keyShown); }, this);
    eye->setObjectName(u"aiKeyReveal"_s);
    m_eye = eye;
    column->addWidget(buildInput(m_key, u"粘贴您在厂商官网创建的 API Key"_s, true, eye));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_test = new SettingsButton(u"测试连接"_s, {}, false, this);
    m_test->setObjectName(u"aiTest"_s);
    // The first of the row starts at the fields' edge, not inside a glow margin.
    m_test->setFlushLeft(true);
    auto* saveButton = new SettingsButton(
        u"保存"_s, [this] { save(); }, true, this);
    saveButton->setObjectName(u"aiSave"_s);
    buttons->addWidget(m_test);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);
    column->addSpacing(6);
    column->addLayout(buttons);

    m_result = new QWidget(this);
    m_result->setObjectName(u"aiResult"_s);
    m_result->setAttribute(Qt::WA_StyledBackground);
    auto* resultRow = new QHBoxLayout(m_result);
    resultRow->setContentsMargins(12, 10, 12, 10);
    resultRow->setSpacing(8);
    m_resultIcon = new QLabel(m_result);
    m_resultIcon->setFixedSize(18, 18);
    m_resultIcon->setStyleSheet(u"background: transparent; border: none;"_s);
    resultRow->addWidget(m_resultIcon, 0, Qt::AlignTop);
    m_resultText = new QLabel(m_result);
    m_resultText->setObjectName(u"aiResultText"_s);
    m_resultText->setTextFormat(Qt::PlainText);
    m_resultText->setWordWrap(true);
    resultRow->addWidget(m_resultText, 1);
    column->addWidget(m_result);

    m_current = settingsText(QString(), u"font-size: 12px; color: #94a3b8;"_s, this);
    m_current->setObjectName(u"aiCurrent"_s);
    column->addWidget(m_current);

    if (m_keep && m_keep().unsaved) {
        fillFormFromConfig(*m_keep().unsaved); // typed before the last form went away
        m_formFilled = true;
    } else if (const std::optional<AiModelConfig>& config = saved()) {
        fillFormFromConfig(*config);
        m_formFilled = true;
    } else {
        applyPreset(m_preset);
    }
    refresh();
}

AiModelSection::~AiModelSection()
{
    if (!m_keep)
        return;
    // The notifier is not asked here: the page around may be half gone.
    const AiModelConfig now = form();
    const std::optional<AiModelConfig>& stored = m_savedSeen;
    AiModelConfig untouched;
    if (stored) {
        untouched = *stored;
    } else {
        // What an empty form shows: the first preset's address and model.
        const AiProviderPreset& first = AiProviderPresets::all().first();
        untouched.providerId = first.id;
        untouched.baseUrl = first.baseUrl;
        untouched.model = first.models.isEmpty() ? QString() : first.models.first();
    }
    const bool same = now.providerId == untouched.providerId && now.baseUrl == untouched.baseUrl
        && now.model == untouched.model && now.apiKey == untouched.apiKey;
    if (same)
        m_keep().unsaved.reset();
    else
        m_keep().unsaved = now;
}

AiModelConfig AiModelSection::form() const
{
    AiModelConfig config;
    config.providerId = m_preset.id;
    config.baseUrl = m_baseUrl->text();
    config.model = m_model->text();
    config.apiKey = m_key->text();
    return config;
}

bool AiModelSection::showsUnencrypted() const
{
    return !m_unencrypted->isHidden();
}

QWidget* AiModelSection::buildInput(QLineEdit* field, const QString& hint, bool obscure, QWidget* suffix)
{
    auto* box = new QWidget(this);
    box->setObjectName(field->objectName() + u"Box"_s);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(u"#%1 { background: rgba(255,255,255,0.05); border: 1px solid rgba(255,255,255,0.14);"
                       u" border-radius: 10px; }"_s.arg(box->objectName()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(4);
    field->setParent(box);
    field->setPlaceholderText(hint);
    field->setFixedHeight(40);
    field->setStyleSheet(u"QLineEdit { background: transparent; border: none; color: white; font-size: 14px;"
                         u" lineedit-password-character: 8226; }"_s);
    if (obscure) {
        field->setEchoMode(QLineEdit::Password);
        // No predictive text or smart punctuation on a key.
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                   | Qt::ImhNoAutoUppercase);
    }
    row->addWidget(field, 1);
    if (suffix) {
        suffix->setParent(box);
        row->addWidget(suffix);
    }
    return box;
}

const std::optional<AiModelConfig>& AiModelSection::saved() const
{
    return m_notifier().state();
}

void AiModelSection::savedConfigChanged()
{
    if (!m_formFilled && saved()) {
        fillFormFromConfig(*saved());
        m_formFilled = true;
    }
    refresh();
}

void AiModelSection::applyPreset(const AiProviderPreset& preset)
{
    m_preset = preset;
    const std::optional<AiModelConfig>& config = saved();
    if (config && config->providerId == preset.id) {
        m_baseUrl->setText(config->baseUrl);
        m_model->setText(config->model);
        m_key->setText(config->apiKey);
    } else {
        m_baseUrl->setText(preset.baseUrl);
        m_model->setText(preset.models.isEmpty() ? QString() : preset.models.first());
        m_key->clear();
    }
    m_testMessage.reset();
    refresh();
}

void AiModelSection::fillFormFromConfig(const AiModelConfig& config)
{
    m_preset = AiProviderPresets::byId(config.providerId).value_or(AiProviderPresets::all().last());
    m_baseUrl->setText(config.baseUrl);
    m_model->setText(config.model);
    m_key->setText(config.apiKey);
    refresh();
}

std::optional<AiModelConfig> AiModelSection::buildConfig() const
{
    AiModelConfig config;
    config.providerId = m_preset.id;
    config.baseUrl = m_baseUrl->text().trimmed();
    config.model = m_model->text().trimmed();
    config.apiKey = m_key->text().trimmed();
    if (config.baseUrl.isEmpty() || config.model.isEmpty() || config.apiKey.isEmpty())
        return std::nullopt;
    return config;
}

void AiModelSection::save()
{
    const std::optional<AiModelConfig> config = buildConfig();
    if (!config) {
        ToastUtils::showError(this, u"请完整填写接口地址、模型名和 API Key"_s);
        return;
    }
    QPointer<AiModelSection> self(this);
    m_notifier().save(
        *config,
        [self] {
            if (self)
                ToastUtils::showSuccess(self, u"AI 模型配置已保存"_s);
        },
        [self](const AppException& e) {
            if (self)
                ToastUtils::showError(self, u"保存失败："_s + e.message());
        });
}

void AiModelSection::testConnection()
{
    if (m_testing)
        return;
    const std::optional<AiModelConfig> config = buildConfig();
    if (!config) {
        ToastUtils::showError(this, u"请先填写接口地址、模型名和 API Key"_s);
        return;
    }
    m_testing = true;
    m_testMessage.reset();
    refresh();
    QPointer<AiModelSection> self(this);
    m_notifier().testConnection(*config, [self](const AiConnectionTestResult& result) {
        if (!self)
            return;
        self->m_testing = false;
        self->m_testSucceeded = result.ok;
        if (result.ok)
            self->m_testMessage = u"连接成功，该 Key 可访问 %1 个模型"_s.arg(result.modelCount);
        else
            self->m_testMessage = result.message.isEmpty() ? u"连接失败"_s : result.message;
        self->refresh();
    });
}

void AiModelSection::openKeyUrl()
{
    const QString url = m_preset.keyPageUrl;
    if (url.isEmpty())
        return;
    if (!m_openUrl || !m_openUrl(url))
        ToastUtils::showError(this, u"无法打开网页："_s + url);
}

void AiModelSection::setKeyShown(bool shown)
{
    m_keyShown = shown;
    refresh();
}

void AiModelSection::refresh()
{
    m_savedSeen = saved();
    refreshChips();
    m_baseBlock->setVisible(m_preset.id == u"custom"_s);
    m_model->setPlaceholderText(m_preset.models.isEmpty() ? u"模型名，如 gpt-4o / deepseek-chat"_s
                                                          : u"模型名（可点击上方预设，也可手动输入）"_s);
    refreshModelChips();
    m_keyLink->setVisible(!m_preset.keyPageUrl.isEmpty());
    m_key->setEchoMode(m_keyShown ? QLineEdit::Normal : QLineEdit::Password);
    static_cast<EyeToggle*>(m_eye)->setShown(m_keyShown);

    m_test->setLoading(m_testing);
    if (m_testing)
        m_test->setAction({});
    else
        m_test->setAction([this] { testConnection(); });

    m_result->setVisible(m_testMessage.has_value());
    if (m_testMessage) {
        const QColor colour = m_testSucceeded ? QColor::fromRgba(0xFF4ADE80) : QColor::fromRgba(0xFFF87171);
        const QString rgb = m_testSucceeded ? u"74,222,128"_s : u"248,113,113"_s;
        m_result->setStyleSheet(u"#aiResult { background: rgba(%1,0.10); border: 1px solid rgba(%1,0.40);"
                                u" border-radius: 10px; }"_s.arg(rgb));
        m_resultText->setStyleSheet(
            u"font-size: 13px; background: transparent; border: none; color: %1;"_s.arg(colour.name()));
        m_resultIcon->setPixmap(
            AppIcons::pixmap(m_testSucceeded ? AppIcon::check : AppIcon::error, 18, colour, devicePixelRatioF()));
        m_resultText->setText(*m_testMessage);
    }

    const std::optional<AiModelConfig>& config = saved();
    const bool showCurrent = config && config->isComplete();
    m_current->setVisible(showCurrent);
    if (showCurrent)
        m_current->setText(u"当前使用："_s + config->displayName() + u" · "_s + config->model + u" · Key "_s
                           + maskKey(config->apiKey));
}

void AiModelSection::refreshChips()
{
    if (m_providerRow->isEmpty()) {
        for (const AiProviderPreset& preset : AiProviderPresets::all()) {
            auto* chip = new ProviderChip(
                preset.name, false, [this, preset] { applyPreset(preset); }, this);
            chip->setObjectName(u"aiProvider_"_s + preset.id);
            m_providerRow->addWidget(chip);
        }
        m_providerRow->addStretch(1);
    }
    for (int i = 0; i < AiProviderPresets::all().size(); ++i)
        static_cast<SettingsChip*>(m_providerRow->itemAt(i)->widget())
            ->setSelected(AiProviderPresets::all()[i].id == m_preset.id);
}

void AiModelSection::refreshModelChips()
{
    if (m_modelChipsOf != m_preset.id) {
        m_modelChipsOf = m_preset.id;
        clearRow(m_modelRow);
        for (const QString& model : m_preset.models) {
            auto* chip = new ModelChip(
                model, false, [this, model] { m_model->setText(model); }, this);
            chip->setObjectName(u"aiModel_"_s + model);
            m_modelRow->addWidget(chip);
        }
        m_modelRow->addStretch(1);
    }
    for (int i = 0; i < m_preset.models.size(); ++i)
        static_cast<SettingsChip*>(m_modelRow->itemAt(i)->widget())->setSelected(m_model->text() == m_preset.models[i]);
}

} // namespace bw
