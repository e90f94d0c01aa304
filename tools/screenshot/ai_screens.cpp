/*
 * Stages the AI generation dialog in its various states, with a fake service and a fake model in
 * place of real ones. A build step prepares the documents directory, the fakes, the file picker
 * and the settings, and returns a backdrop; a settle step then opens the dialog over it and drives
 * it by calls. The two steps share one set of fakes, whose reply queue and picked files have to be
 * filled before the dialog asks for them. Steps that start a run wait for the view it should end
 * in, except where the run is meant to be caught midway or has no configuration.
 */
#include <cstdio>
#include <memory>

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/components/desktop_space_background.h"
#include "app/features/ai/application/ai_notifier.h"
#include "app/features/ai/application/ai_settings_notifier.h"
#include "app/features/ai/presentation/ai_generate_dialog.h"
#include "platform/core/paths.h"
#include "platform/state/provider_scope.h"
#include "tests/support/ai/ai_workflow_scope.h"
#include "tools/screenshot/screenshot_screens.h"

using namespace Qt::StringLiterals;

namespace bw::tools {

namespace {

using test::FakeModelReply;

// Holds two items, while the choice and fill replies below hold one each, so the result screen
// that queues all three ends with 2 + 1 + 1 = 4 items. A change here also changes the slow and the
// partly failed batch, which reuse this reply.
const char* qaReply =
    R"([{"question":"光合作用的原料和产物分别是什么？","answer":"原料是二氧化碳和水，产物是有机物（主要是葡萄糖）和氧气。光反应在类囊体薄膜上进行，暗反应在叶绿体基质中进行，两者相互依存、缺一不可，共同完成能量的转换与储存。","difficulty":"easy"},
        {"question":"为什么说光反应为暗反应提供了条件？","answer":"光反应产生的 ATP 和 NADPH 为暗反应中三碳化合物的还原提供能量和还原剂。","difficulty":"hard"}])";
const char* choiceReply =
    R"([{"stem":"光合作用的场所是","options":[{"key":"A","text":"叶绿体"},{"key":"B","text":"线粒体"}],"correct":["A"],"analysis":"叶绿体含叶绿素","difficulty":"medium"}])";
const char* fillReply =
    R"([{"stem":"光合作用释放的气体是___","blanks":[{"answers":["氧气"],"hint":"一种气体"}],"difficulty":"easy"}])";

// The background the dialog sits over, standing in for the notes page.
class DialogBackdrop final : public QWidget
{
public:
    explicit DialogBackdrop(QWidget* parent)
        : QWidget(parent)
        , m_sky(new DesktopSpaceBackground({}, this))
    {
    }

protected:
    // The sky is in no layout, so it follows the size of the backdrop only through this handler.
    void resizeEvent(QResizeEvent*) override { m_sky->setGeometry(rect()); }

private:
    DesktopSpaceBackground* m_sky;
};

// The fake service and model for the whole run of the tool; the model may
// still be answering a delayed request when the tool ends.
struct AiFakes
{
    // Serves twice: the sample files are written here, and the application's documents directory
    // is pointed at it.
    QTemporaryDir documents;
    test::FakeService service;
    test::FakeModelServer model;
    // Empty until the build step makes it. It is kept here so that the overrides outlast that
    // function.
    std::unique_ptr<test::AiWorkflowScope> workflow;
    QStringList picks; // what the file picker returns
};

AiFakes& fakes()
{
    static auto* f = new AiFakes; // never destroyed: workers may still hold the model at exit
    return *f;
}

// Runs the event loop while it waits, so timers and replies still arrive. After 20 seconds it
// prints what was missing and returns normally, and the screenshot then shows whatever state was
// reached.
template <typename Pred>
void waitUntil(Pred done, const char* what)
{
    if (!QTest::qWaitFor(done, 20000))
        std::fprintf(stderr, "screenshot: gave up waiting for %s\n", what);
}

// Writes a file of about the given size, filled with the letter a. The first 20 bytes give way to
// a title of six characters, 18 bytes in UTF-8, so a request for 900 bytes leaves 898. The content
// is not a real PDF, Word document or image, whatever the name says.
QString sampleFile(const QString& name, qsizetype bytes)
{
    QFile f(fakes().documents.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(bytes, 'a').replace(0, 20, "光合作用笔记"));
    return f.fileName();
}

// Two documents that cannot be read beside one that can.
void pickFailingBatch(AiGenerateDialog* dialog)
{
    auto write = [](const QString& name, const QByteArray& bytes) {
        QFile f(fakes().documents.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return f.fileName();
    };
    // The explicit length matters for the last file: its content has a zero byte in the middle,
    // and without the 5 the array would end after the first two letters.
    const QStringList files = {write(u"第二章 旧版讲义.doc"_s, QByteArray("\xD0\xCF\x11\xE0", 4)),
                               write(u"光合作用.txt"_s, "光合作用是绿色植物利用光能合成有机物的过程。"),
                               write(u"扫描件.bin"_s, QByteArray("ab\0cd", 5))};
    // Has to come before pickFiles, because the picker reads this list at the moment it is called.
    fakes().picks = files;
    dialog->choose(AiInputType::file);
    dialog->pickFiles();
}

// Prepares everything the dialog needs before it is opened. The flag decides whether the fake
// workflow gets a model configuration; the rest is the same for both kinds of screen.
QWidget* buildAi(platform::ProviderScope& scope, QWidget* window, bool configured)
{
    platform::setDocumentsDirOverride(fakes().documents.path());
    fakes().workflow = std::make_unique<test::AiWorkflowScope>(fakes().service, fakes().model, &scope);
    if (configured)
        fakes().workflow->configure();
    const QStringList files = {sampleFile(u"第三章 光合作用与呼吸作用复习提纲（含历年真题解析）.pdf"_s, 1536 * 1024),
                               sampleFile(u"课堂笔记.docx"_s, 2048), sampleFile(u"重点.txt"_s, 900)};
    fakes().picks = files;
    // The picker looks up the current list on each call instead of keeping a copy of these three
    // files. That lets a settle step swap in other files after the build.
    scope.overrideWithValue(aiFilePickerProvider,
                            std::make_shared<AiFilePicker>([](AiInputType) { return fakes().picks; }));
    bool loaded = false;
    // Loading reports back through a callback, so the wait lets the event loop deliver it. The
    // dialog is then opened with the configuration already read.
    scope.read(aiSettingsProvider).load([&loaded] { loaded = true; });
    waitUntil([&] { return loaded; }, "the model configuration");
    return new DialogBackdrop(window);
}

// Shows the dialog and then looks it up among the descendants of the screen's window, which gives
// the settle steps a pointer to drive.
AiGenerateDialog* open(QWidget* screen)
{
    AiGenerateDialog::show(
        screen, [] {}, std::nullopt, 0);
    return screen->window()->findChild<AiGenerateDialog*>();
}

// Switches to the text input first, then fills the field found by its object name. Renaming that
// field in the dialog would leave this lookup with a null pointer.
void typeSample(AiGenerateDialog* dialog)
{
    dialog->choose(AiInputType::text);
    dialog->findChild<QPlainTextEdit*>(u"aiText"_s)
        ->setPlainText(u"光合作用是绿色植物利用光能，把二氧化碳和水转化成储存能量的有机物，并释放出氧气的过程。"
                       "它分为光反应和暗反应两个阶段：光反应在类囊体薄膜上进行，暗反应在叶绿体基质中进行。"_s);
}

// A run that ends in a different view is not noticed early: the wait lasts its full 20 seconds,
// prints a line and leaves the other view on screen.
void waitForView(AiGenerateDialog* dialog, AiGenerateDialog::View view)
{
    waitUntil([&] { return dialog->view() == view; }, "the run's view");
}

} // namespace

std::vector<ScreenshotScreen> aiScreens()
{
    auto configured = [](platform::ProviderScope& scope, QWidget* window) { return buildAi(scope, window, true); };
    auto unconfigured = [](platform::ProviderScope& scope, QWidget* window) { return buildAi(scope, window, false); };
    return {
        {u"ai-choice"_s, u"the AI generation dialog: choice of material"_s, configured,
         [](QWidget* screen) { open(screen); }},
        {u"ai-text"_s, u"the AI generation dialog: pasted text and counts"_s, configured,
         [](QWidget* screen) { typeSample(open(screen)); }},
        {u"ai-image"_s, u"the AI generation dialog: images, none picked yet"_s, configured,
         [](QWidget* screen) { open(screen)->choose(AiInputType::image); }},
        {u"ai-file"_s, u"the AI generation dialog: three picked documents"_s, configured,
         [](QWidget* screen) {
             AiGenerateDialog* dialog = open(screen);
             dialog->choose(AiInputType::file);
             dialog->pickFiles();
         }},
        {u"ai-progress"_s, u"the AI generation dialog: a batch at its third file"_s, configured,
         [](QWidget* screen) {
             // The two sample documents hold no real document, so the run is
             // at the text file when the slow reply keeps it waiting.
             FakeModelReply slow = FakeModelReply::chat(qaReply);
             // Long enough to still be pending when the window is drawn: the settle step waits 300
             // ms after the request and the tool another 100 ms, well short of 3000.
             slow.delay = std::chrono::milliseconds(3000);
             fakes().model.enqueue(slow);
             AiGenerateDialog* dialog = open(screen);
             dialog->choose(AiInputType::file);
             dialog->pickFiles();
             dialog->start();
             // An empty queue means that a request has taken the slow reply, so the run is now
             // waiting for its answer. The short pause after it lets the dialog show that.
             waitUntil([] { return fakes().model.queued() == 0; }, "the slow model reply");
             QTest::qWait(300);
         }},
        {u"ai-result"_s, u"the AI generation dialog: four generated items"_s, configured,
         [](QWidget* screen) {
             // The replies are queued before the run starts and in a fixed order: questions,
             // choice, blanks.
             for (const char* reply : {qaReply, choiceReply, fillReply})
                 fakes().model.enqueue(FakeModelReply::chat(reply));
             AiGenerateDialog* dialog = open(screen);
             typeSample(dialog);
             dialog->start();
             waitForView(dialog, AiGenerateDialog::View::result);
         }},
        {u"ai-result-failed"_s, u"the AI generation dialog: a batch with two refused files"_s, configured,
         [](QWidget* screen) {
             // One reply is enough for three files, since the two unreadable ones are refused and
             // just the text file reaches the model.
             fakes().model.enqueue(FakeModelReply::chat(qaReply));
             AiGenerateDialog* dialog = open(screen);
             pickFailingBatch(dialog);
             dialog->start();
             waitForView(dialog, AiGenerateDialog::View::result);
         }},
        {u"ai-error"_s, u"the AI generation dialog: the model refused the key"_s, configured,
         [](QWidget* screen) {
             fakes().model.enqueue(FakeModelReply::error(401, R"({"error":{"message":"invalid key"}})"));
             AiGenerateDialog* dialog = open(screen);
             typeSample(dialog);
             dialog->start();
             waitForView(dialog, AiGenerateDialog::View::error);
         }},
        {u"ai-error-long"_s, u"the AI generation dialog: the longest reason a text run can end with"_s, configured,
         [](QWidget* screen) {
             // The body carries no message, so the reason on screen cannot be taken from the
             // reply, unlike in the screen after this one.
             fakes().model.enqueue(FakeModelReply::error(404, "{}"));
             AiGenerateDialog* dialog = open(screen);
             typeSample(dialog);
             dialog->start();
             waitForView(dialog, AiGenerateDialog::View::error);
         }},
        {u"ai-error-vendor"_s, u"the AI generation dialog: a model's own long message"_s, configured,
         [](QWidget* screen) {
             // The two raw strings join into one JSON body; the space before the first one's
             // closing quote keeps the sentences apart.
             fakes().model.enqueue(FakeModelReply::error(
                 500,
                 R"({"error":{"message":"The server had an error while processing your request. Sorry about that! )"
                 R"(You can retry your request, or contact us through our help center if the error persists."}})"));
             AiGenerateDialog* dialog = open(screen);
             typeSample(dialog);
             dialog->start();
             waitForView(dialog, AiGenerateDialog::View::error);
         }},
        {u"ai-error-image"_s, u"the AI generation dialog: images the model cannot take"_s, configured,
         [](QWidget* screen) {
             // Replaces the three documents the build step picked. It must run before pickFiles,
             // and the number of files matches the two refusals queued below.
             fakes().picks = {sampleFile(u"板书.jpg"_s, 300 * 1024), sampleFile(u"课本第 42 页.png"_s, 800 * 1024)};
             for (int i = 0; i < 2; ++i)
                 fakes().model.enqueue(FakeModelReply::error(
                     400, R"({"error":{"message":"image input is not supported","type":"invalid_request_error"}})"));
             AiGenerateDialog* dialog = open(screen);
             dialog->choose(AiInputType::image);
             dialog->pickFiles();
             dialog->start();
             waitForView(dialog, AiGenerateDialog::View::error);
         }},
        {u"ai-config-missing"_s, u"the AI generation dialog without a model configuration"_s, unconfigured,
         [](QWidget* screen) {
             AiGenerateDialog* dialog = open(screen);
             typeSample(dialog);
             // No reply is queued and no view is awaited here: without a configuration the run has
             // no model to ask.
             dialog->start();
         }},
    };
}

} // namespace bw::tools
