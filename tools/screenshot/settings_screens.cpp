/*
 * Describes pictures of the settings page and of the update dialog over it. Every entry is built
 * by settingsShell, which replaces the services in the scope before it creates the home page. The
 * settle step then drives the live widgets: it fills fields, clicks buttons, scrolls, or waits for
 * an asynchronous result. Because settle runs on a shown screen, the helpers can look up child
 * widgets by type or object name and rely on the event loop for layout and replies.
 */
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QTest>

#include <cstdio>

#include "app/core/storage/credentials/credential_storage_service.h"
#include "app/core/storage/storage_service.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/algorithm/domain/fsrs7_memory_state.h"
#include "app/features/app_update/application/app_version_providers.h"
#include "app/features/app_update/data/app_version_api.h"
#include "app/features/app_update/presentation/update_dialog.h"
#include "app/features/settings/presentation/ai_model_section.h"
#include "app/features/settings/presentation/desktop_settings_page.h"
#include "app/features/settings/presentation/fsrs7_section.h"
#include "app/features/settings/presentation/version_section.h"
#include "app/features/shell/presentation/desktop_home_page.h"
#include "app/components/navigation/desktop_nav_index.h"
#include "platform/state/provider_scope.h"
#include "tests/support/credentials/memory_credential_store.h"
#include "tests/support/fake_model/fake_model_server.h"
#include "tools/screenshot/screenshot_screens.h"

using namespace Qt::StringLiterals;

namespace bw::tools {

namespace {

// A service that has not answered yet.
class SilentVersionApi final : public AppVersionApi
{
public:
    SilentVersionApi()
        : AppVersionApi(nullptr)
    {
    }
    // Returns at once with no value and sends no request, so an update dialog appears only where
    // showUpdate opens one.
    std::optional<AppVersionInfo> checkUpdate(const QString&, int) override { return std::nullopt; }
};

// The shell on its settings page, version 1.0.0 build 1, no model saved.
QWidget* settingsShell(platform::ProviderScope& scope, QWidget* window)
{
    // The signed-in fakes go in first and the overrides after them, all before the page exists, so
    // its widgets meet the replaced providers from their first read.
    fakeSignedIn(scope);
    // The cast hands over the interface pointer type instead of the concrete memory store. Sample
    // keys then stay out of the store that the provider would otherwise give.
    scope.overrideWithValue(
        credentialStoreProvider,
        std::static_pointer_cast<platform::CredentialStore>(std::make_shared<test::MemoryCredentialStore>()));
    // The version comes from a fixed lambda, so the picture doesn't change with the build of the
    // program.
    scope.overrideWith(appVersionProvider, [](platform::Ref&) {
        return std::make_shared<AppVersionNotifier>(
            std::make_shared<SilentVersionApi>(), std::make_shared<StorageService>(),
            [] {
                return AppVersion{u"1.0.0"_s, 1};
            },
            AppVersionNotifier::Clock{}, UpdatePlatform{});
    });
    // The index is set before the page is constructed, so the shell comes up on settings without a
    // simulated click in the rail.
    scope.read(desktopNavIndexProvider).setState(navIndex::settings);
    return new DesktopHomePage(window);
}

// Needs a screen made by settingsShell: findChild gives null when there is no settings page below
// the widget, and the callers use the result directly.
DesktopSettingsPage* settingsPage(QWidget* screen)
{
    return screen->findChild<DesktopSettingsPage*>();
}

// A trained profile over 450 reviews, a few weights moved.
void showTrainedProfile(DesktopSettingsPage* page)
{
    Fsrs7OptimizerState state;
    state.status = Fsrs7OptimizerStatus::ready;
    state.reviewLogCount = 450;
    Fsrs7ParamProfile profile;
    profile.weights.assign(fsrs7DefaultWeights.begin(), fsrs7DefaultWeights.end());
    // Raises six of the default weights by 7 %, so a weight of 2.0 would become 2.14, and leaves
    // the others equal to the defaults. The profile therefore shows both changed and unchanged
    // values.
    for (std::size_t i : {0u, 1u, 4u, 9u, 17u, 20u})
        profile.weights[i] *= 1.07;
    profile.reviewCount = 450;
    profile.trainerVersion = u"fsrs7-torch-1.0"_s;
    state.globalProfile = profile;
    state.observedRetention = 0.873;
    state.message = u"训练完成：已收敛，个性化参数已生效"_s;
    // The state is filled in completely before it is handed over, so the section gets the profile,
    // the retention and the message in one call.
    page->fsrs7Section()->setStates(state, {0.88, false});
    page->fsrs7Section()->setWeightsExpanded(true);
}

void scrollTo(DesktopSettingsPage* page, QWidget* target)
{
    // Pending layout work has to finish first, for example after the weights were expanded;
    // otherwise the position read below would be the old one.
    QApplication::processEvents();
    auto* scroll = page->findChild<QScrollArea*>(u"settingsScroll"_s);
    scroll->ensureWidgetVisible(target, 0, 0);
    // Puts the target 16 pixels below the top edge. The position is taken within the scrolled
    // content, so the current scroll offset doesn't matter: a target at y 900 gives 884. The
    // scroll bar limits the value to its range, so a target near the end leaves the page at its
    // bottom. The target must lie inside the scrolled widget.
    scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint()).y() - 16);
}

// Runs the connection test against a local model service and waits for it.
void runTest(AiModelSection* ai, std::optional<test::FakeModelReply> reply)
{
    // One server serves all calls in the process and stays up until exit, so the address put into
    // the form remains valid after this function returns.
    static test::FakeModelServer server;
    // The reply must be queued before the test starts, since the request may arrive as soon as the
    // event loop runs.
    if (reply)
        server.enqueue(*reply);
    // The provider is chosen before the fields are set, so anything the click puts into them is
    // replaced by the texts below.
    ai->findChild<SettingsChip*>(u"aiProvider_custom"_s)->click();
    ai->baseUrlField()->setText(QString::fromStdString(server.baseUrl()));
    ai->modelField()->setText(u"qwen-plus"_s);
    ai->keyField()->setText(u"sk-7f3a9c2e41b84d6f"_s);
    ai->testConnection();
    // qWaitFor keeps the event loop running, which lets the reply reach the section. After ten
    // seconds it gives up with a message on stderr, and the picture shows whatever state the
    // section is in.
    if (!QTest::qWaitFor([ai] { return !ai->isTesting(); }, 10000))
        std::fprintf(stderr, "screenshot: the connection test did not end\n");
}

// The update offer over the shell; progress (when given) is reported once
// the download has started, and a finished download moves on to the install.
void showUpdate(QWidget* screen, bool forced, std::optional<double> progress, bool downloaded)
{
    AppVersionInfo info;
    info.hasUpdate = true;
    info.forceUpdate = forced;
    info.latestVersion = u"1.2.0"_s;
    info.updateContent =
        u"1. 复习页支持键盘快捷评分\n2. FSRS-7 训练速度提升约 40%\n3. 修复笔记编辑器中图片偶尔无法显示的问题"_s;
    info.downloadUrl = u"https://dl.example.com/Setup%201.2%20(x64).exe"_s;
    // A forced offer gets an empty function as its second argument, the others a callback that
    // does nothing. The download callback answers at once from the given values, and the last
    // callback never reports an outcome, so the dialog stays at the install step.
    auto* dialog = new UpdateDialog(
        info, forced ? std::function<void()>() : [] {},
        [progress, downloaded](UpdateDialog::Progress report, UpdateDialog::Outcome done) {
            // Progress is reported before the end of the download, so update-downloaded passes
            // through 1.0 first. With downloaded false, done is never called and the download
            // stays unfinished.
            if (progress)
                report(*progress);
            if (downloaded)
                done(true);
        },
        [](UpdateDialog::Outcome) {}, screen->window());
    dialog->open();
    // The click starts the fake download. The test is whether progress is set, not whether it is
    // above zero: 0.0 in update-downloading still clicks, while nullopt leaves the plain offer.
    if (progress || downloaded)
        dialog->findChild<QPushButton*>(u"updateAction"_s)->click();
}

} // namespace

std::vector<ScreenshotScreen> settingsScreens()
{
    // An empty settle leaves the page as it was built. The names identify the screens, so they
    // have to be unique among all groups.
    return {
        {u"update"_s, u"the update offer"_s, settingsShell,
         [](QWidget* screen) { showUpdate(screen, false, std::nullopt, false); }},
        {u"update-forced"_s, u"the forced update offer"_s, settingsShell,
         [](QWidget* screen) { showUpdate(screen, true, std::nullopt, false); }},
        {u"update-downloading"_s, u"the update offer downloading, size unknown"_s, settingsShell,
         [](QWidget* screen) { showUpdate(screen, false, 0.0, false); }},
        {u"update-progress"_s, u"the update offer downloading, 42 % done"_s, settingsShell,
         [](QWidget* screen) { showUpdate(screen, false, 0.42, false); }},
        {u"update-downloaded"_s, u"the update offer with the installer downloaded"_s, settingsShell,
         [](QWidget* screen) { showUpdate(screen, false, 1.0, true); }},
        {u"settings"_s, u"the settings page at its top, no model saved"_s, settingsShell, {}},
        {u"settings-weights"_s, u"the settings page at the FSRS-7 section, a trained profile, weights expanded"_s,
         settingsShell,
         [](QWidget* screen) {
             // The profile goes in before scrolling, because the expanded weights change the
             // height of the page.
             DesktopSettingsPage* page = settingsPage(screen);
             showTrainedProfile(page);
             scrollTo(page, page->fsrs7Section());
         }},
        {u"settings-version"_s, u"the settings page scrolled to the end"_s, settingsShell,
         [](QWidget* screen) {
             DesktopSettingsPage* page = settingsPage(screen);
             scrollTo(page, page->versionSection());
         }},
        {u"settings-ai-custom"_s, u"the model section with a custom address"_s, settingsShell,
         [](QWidget* screen) {
             // Fills the form without saving or testing it, so the section shows typed values
             // only.
             AiModelSection* ai = settingsPage(screen)->aiSection();
             ai->findChild<SettingsChip*>(u"aiProvider_custom"_s)->click();
             ai->baseUrlField()->setText(u"https://llm.example.com/v1"_s);
             ai->modelField()->setText(u"my-model"_s);
             ai->keyField()->setText(u"sk-7f3a9c2e41b84d6f"_s);
         }},
        {u"settings-ai-saved"_s, u"the model section with a saved configuration"_s, settingsShell,
         [](QWidget* screen) {
             AiSettingsNotifier& settings = platform::ProviderScope::of(screen).read(aiSettingsProvider);
             // Saving finishes later, so the event loop runs until the notifier's state holds a
             // value. The form is then filled from that state and not from the literals here, so
             // the picture shows what the notifier kept.
             settings.save({u"qwen"_s, u"https://dashscope.aliyuncs.com/compatible-mode/v1"_s, u"qwen-plus"_s,
                            u"sk-7f3a9c2e41b84d6f"_s});
             if (!QTest::qWaitFor([&settings] { return settings.state().has_value(); }, 5000))
                 std::fprintf(stderr, "screenshot: the configuration was not saved\n");
             settingsPage(screen)->aiSection()->fillFormFromConfig(*settings.state());
         }},
        {u"settings-ai-revealed"_s, u"the model section with the key shown"_s, settingsShell,
         [](QWidget* screen) {
             AiModelSection* ai = settingsPage(screen)->aiSection();
             ai->keyField()->setText(u"sk-7f3a9c2e41b84d6f"_s);
             ai->setKeyShown(true);
         }},
        {u"settings-ai-ok"_s, u"the model section after a successful connection test"_s, settingsShell,
         [](QWidget* screen) { runTest(settingsPage(screen)->aiSection(), test::FakeModelReply::models(3)); }},
        {u"settings-ai-failed"_s, u"the model section after a refused key"_s, settingsShell,
         [](QWidget* screen) {
             // The queued reply has status 401 and a JSON body with the error text, so the section
             // goes through its real failure path.
             runTest(settingsPage(screen)->aiSection(),
                     test::FakeModelReply::error(401, R"({"error":{"message":"Incorrect API key provided"}})"));
         }},
    };
}

} // namespace bw::tools
