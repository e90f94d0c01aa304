/*
 * Drives the generate dialog through its views as a user would, with a fake model server, a fake
 * file picker and a real window behind it. Tests open the dialog, fill its input, press buttons by
 * object name and wait for the view that the background run leads to. They then check the widgets,
 * the toast, the task state in AiNotifier and the requests the model received. Tests that need a
 * model call configure() before they start a run; without it, starting asks for the settings
 * instead.
 */
#include "app/features/ai/presentation/ai_generate_dialog.h"

#include <deque>

#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app/theme/app_theme.h"
#include "app/core/storage/storage_service.h"
#include "app/features/ai/application/ai_notifier.h"
#include "app/features/ai/presentation/ai_dialog_parts.h"
#include "app/features/ai/presentation/ai_type_chip.h"
#include "app/utils/toast/toast_utils.h"
#include "platform/state/worker_pool.h"
#include "platform/ui/overlay_host.h"
#include "tests/support/ai/ai_workflow_scope.h"
#include "tests/support/local_database_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/toast_text.h"

namespace bw {
namespace {

using namespace Qt::StringLiterals;
using test::FakeModelReply;
using View = AiGenerateDialog::View;

// Holds the window, the provider scope and the scripted picker that the dialog works with. Helpers
// look widgets up anew on each call, because a dialog changes its views and is deleted some time
// after it closes.
class AiGenerateDialogTest : public test::LocalDatabaseTest
{
protected:
    void SetUp() override
    {
        test::LocalDatabaseTest::SetUp();
        m_model = std::make_unique<test::FakeModelServer>();
        m_harness = std::make_unique<test::AiWorkflowScope>(m_service, *m_model);
        // Replaces the file picker: each call notes the kind asked for and hands out the next
        // prepared list. With none left it returns an empty list, which the dialog treats as a
        // cancelled pick.
        scope().overrideWithValue(aiFilePickerProvider, std::make_shared<AiFilePicker>([this](AiInputType kind) {
                                      m_pickedKinds << kind;
                                      if (m_picks.empty())
                                          return QStringList();
                                      QStringList next = m_picks.front();
                                      m_picks.pop_front();
                                      return next;
                                  }));
        m_window = new QWidget;
        scope().attachTo(m_window);
        m_window->resize(1000, 760);
        m_window->show();
        // Some tests measure visible regions and drawn heights, which mean little before the
        // window is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    }
    void TearDown() override
    {
        // The window goes first, taking its dialogs with it while the scope they use still exists.
        delete m_window;
        ToastUtils::hideLoading();
        m_model.reset(); // ends a reply that was left hanging
        // Workers must finish before the scope is destroyed; the second wait covers work still in
        // the pool after that, before the base class tears down.
        platform::workerPool().waitForDone();
        m_harness.reset();
        platform::workerPool().waitForDone();
        test::LocalDatabaseTest::TearDown();
    }

    platform::ProviderScope& scope() { return m_harness->scope(); }
    AiNotifier& ai() { return scope().read(aiProvider); }

    // Loads the settings into the provider and waits for them, as a start before they arrive could
    // look like a missing configuration.
    void configure()
    {
        m_harness->configure();
        bool loaded = false;
        scope().read(aiSettingsProvider).load([&loaded] { loaded = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
    }

    AiGenerateDialog* open(std::optional<QString> parent = std::nullopt, int level = 0)
    {
        // The callback counts how often the dialog asks for the settings, instead of opening them.
        AiGenerateDialog::show(
            m_window, [this] { ++m_settingsOpened; }, std::move(parent), level);
        return dialog();
    }
    // Stays non-null for a while after a close, since the layer leaves at once but the widget is
    // deleted later. Tests that open a second dialog wait for null, or they could get the old one.
    AiGenerateDialog* dialog() const { return m_window->findChild<AiGenerateDialog*>(); }
    int layers() const { return platform::OverlayHost::of(m_window).layerCount(); }

    // Searches the topmost layer only and returns null without one. A button in a dialog covered
    // by another is therefore not found, which also makes null a usable check that a button is not
    // offered.
    template <typename T = QPushButton>
    T* find(const QString& name) const
    {
        QWidget* top = platform::OverlayHost::of(m_window).topContent();
        return top ? top->findChild<T*>(name) : nullptr;
    }
    void press(const QString& name)
    {
        QPushButton* b = find(name);
        // A failed assertion here leaves press() but not the calling test, which carries on.
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
    }

    void enterText(AiGenerateDialog* d, const QString& text)
    {
        d->choose(AiInputType::text);
        d->findChild<QPlainTextEdit*>(u"aiText"_s)->setPlainText(text);
    }
    void setCounts(AiGenerateDialog* d, int qa, int choice, int fill)
    {
        d->chip(u"qa"_s)->setCount(qa);
        d->chip(u"choice"_s)->setCount(choice);
        d->chip(u"fill_blank"_s)->setCount(fill);
    }
    bool waitForView(AiGenerateDialog* d, View view)
    {
        // Events run during the wait and may delete the dialog; the guarded pointer then turns
        // null and the wait ends in false after its 30 seconds, without touching freed memory.
        QPointer<AiGenerateDialog> guard(d);
        return QTest::qWaitFor([&] { return guard && guard->view() == view; }, 30000);
    }
    // A text run of one question, until its result view is laid out.
    bool runOneQuestion(AiGenerateDialog* d)
    {
        enterText(d, u"资料"_s);
        setCounts(d, 1, 0, 0);
        press(u"startButton"_s);
        if (!waitForView(d, View::result))
            return false;
        // Lets pending layout events run, so that sizes and positions read afterwards are final.
        QApplication::processEvents();
        return true;
    }
    // The reason a text run shows when the model answers with this reply;
    // null when no error view comes.
    QLabel* reasonAfter(const FakeModelReply& reply)
    {
        // One reply is enough although three types are asked for by default, because a failed call
        // ends the run.
        m_model->enqueue(reply);
        AiGenerateDialog* d = open();
        enterText(d, u"资料"_s);
        press(u"startButton"_s);
        return waitForView(d, View::error) ? find<QLabel>(u"errorReason"_s) : nullptr;
    }

    // Declared before the scope that is built from it, so it is destroyed after it.
    test::FakeService m_service;
    std::unique_ptr<test::FakeModelServer> m_model;
    std::unique_ptr<test::AiWorkflowScope> m_harness;
    // Each entry answers one opening of the picker, in order.
    std::deque<QStringList> m_picks;
    QList<AiInputType> m_pickedKinds;
    QWidget* m_window = nullptr;
    int m_settingsOpened = 0;
};

TEST(AiGenerateDialogSizes, FormatsBytesKilobytesAndMegabytes)
{
    struct Case
    {
        qint64 bytes;
        const char* text;
    };
    // The unit is chosen by the byte count before rounding. 1536 bytes are 1.5 KB and show as 2KB,
    // while 1048575 is still below a megabyte and rounds to 1024KB, not 1.0MB.
    const Case cases[] = {{0, "0B"},     {1023, "1023B"},     {1024, "1KB"},      {1536, "2KB"},
                          {2048, "2KB"}, {1048575, "1024KB"}, {1048576, "1.0MB"}, {1572864, "1.5MB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatFileSize(c.bytes), QString::fromUtf8(c.text));
    }
}

TEST_F(AiGenerateDialogTest, RefusesToStartWithoutCountsTextOrFiles)
{
    configure();
    AiGenerateDialog* d = open();
    EXPECT_EQ(d->view(), View::choice);
    enterText(d, u"光合作用"_s);
    // The text is valid here, so the missing counts alone cause the refusal.
    setCounts(d, 0, 0, 0);
    press(u"startButton"_s);
    EXPECT_EQ(test::toastText(), u"请至少为一种题型设置生成数量"_s);

    setCounts(d, 3, 0, 0);
    // Blank in every character, including the full-width space U+3000, so it counts as no text.
    d->findChild<QPlainTextEdit*>(u"aiText"_s)->setPlainText(u" \n\u3000 "_s);
    press(u"startButton"_s);
    EXPECT_EQ(test::toastText(), u"请输入文字内容"_s);

    press(u"inputBack"_s);
    EXPECT_EQ(d->view(), View::choice);
    d->choose(AiInputType::file);
    press(u"startButton"_s);
    EXPECT_EQ(test::toastText(), u"请先选择文件"_s);

    // The three refusals happen before a task is made or the model is called.
    EXPECT_TRUE(ai().state().tasks.isEmpty());
    EXPECT_TRUE(m_model->requests().empty());
    EXPECT_FALSE(find(u"startButton"_s)->text().isEmpty()); // not left spinning
}

TEST_F(AiGenerateDialogTest, ChipFieldKeepsTheCountWithinRange)
{
    AiGenerateDialog* d = open();
    d->choose(AiInputType::text);
    AiTypeChip* chip = d->chip(u"choice"_s);
    QLineEdit* field = chip->field();
    // Sends the focus event directly, so the test does not depend on the window system giving the
    // field real focus.
    auto leave = [field] {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(field, &out);
    };

    field->selectAll();
    QTest::keyClicks(field, u"99"_s);
    // The count is limited while typing, but the field is only required to show 50 once it loses
    // focus.
    EXPECT_EQ(chip->count(), 50);
    leave();
    EXPECT_EQ(field->text(), u"50"_s);
    EXPECT_FALSE(chip->plusButton()->isEnabled());

    field->selectAll();
    QTest::keyClicks(field, u"ab"_s);
    // Letters leave the count as it was.
    EXPECT_EQ(chip->count(), 50);

    field->clear();
    // An empty field is a passing state of editing, not a zero: the count stays 50 and leaving
    // writes it back.
    EXPECT_EQ(chip->count(), 50);
    leave();
    EXPECT_EQ(field->text(), u"50"_s);

    field->selectAll();
    QTest::keyClicks(field, u"0"_s);
    // Zero typed on purpose is valid and switches the type off; it is the lower end, so minus is
    // disabled.
    EXPECT_EQ(chip->count(), 0);
    EXPECT_FALSE(chip->minusButton()->isEnabled());
    chip->plusButton()->click();
    EXPECT_EQ(field->text(), u"1"_s);
    EXPECT_EQ(d->counts(), (NoteTypeCounts{{u"qa"_s, 10}, {u"choice"_s, 1}, {u"fill_blank"_s, 10}}));
    // 10 + 1 + 10, with the two untouched types at their default of 10.
    EXPECT_EQ(d->findChild<QLabel*>(u"countTotal"_s)->text(), u"共 21 题"_s);
}

TEST_F(AiGenerateDialogTest, RemembersTheCountsBetweenOpenings)
{
    // 70 is out of range and falls back to the default 10 rather than to the limit 50. The absent
    // fill_blank gets 10 as well.
    StorageService().put(u"ai_note_type_counts"_s, u"{\"qa\":70,\"choice\":3}"_s.toStdString());
    AiGenerateDialog* d = open();
    // The stored counts arrive after the dialog opens. Only choice differs from its default, so it
    // is the one value that shows the load is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->counts()[1].second == 3; }, 30000));
    EXPECT_EQ(d->counts(), (NoteTypeCounts{{u"qa"_s, 10}, {u"choice"_s, 3}, {u"fill_blank"_s, 10}}));

    d->chip(u"fill_blank"_s)->setCount(0);
    find<QToolButton>(u"aiDialogClose"_s)->click();
    EXPECT_EQ(layers(), 0);
    // The save finishes some time after the close. It writes all three types, with the corrected
    // 10 in place of the stored 70.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return StorageService().getText(u"ai_note_type_counts"_s) == u"{\"qa\":10,\"choice\":3,\"fill_blank\":0}"_s;
        },
        30000));
}

TEST_F(AiGenerateDialogTest, ASecondPickReplacesTheFirstAndACancelledOneKeepsIt)
{
    const QString a = writeFile(u"a.txt"_s, QByteArray(1023, 'a'));
    const QString b = writeFile(u"b.md"_s, QByteArray(2048, 'b'));
    const QString c = writeFile(u"c.txt"_s, QByteArray(10, 'c'));
    // Three picks: two files, then one file, then an empty list for a cancelled picker.
    m_picks = {{a, b}, {c}, {}};
    AiGenerateDialog* d = open();
    d->choose(AiInputType::file);
    d->pickFiles();
    EXPECT_EQ(d->files(), (QList<AiPickedFile>{{u"a.txt"_s, a, 1023}, {u"b.md"_s, b, 2048}}));
    d->pickFiles();
    // This third pick comes back empty and must leave c.txt in place.
    d->pickFiles();
    EXPECT_EQ(d->files(), (QList<AiPickedFile>{{u"c.txt"_s, c, 10}}));
    // The cancelled pick is counted too, which proves the picker really was asked three times.
    EXPECT_EQ(m_pickedKinds, (QList<AiInputType>{AiInputType::file, AiInputType::file, AiInputType::file}));
}

TEST_F(AiGenerateDialogTest, ManyFilesScrollInsideTheFrameAndPickAgainStaysInView)
{
    QStringList many;
    // Fourteen rows, meant to be more than the area can show at once.
    for (int i = 0; i < 14; ++i)
        many << writeFile(u"资料%1.txt"_s.arg(i), "光合作用");
    m_picks = {many};
    AiGenerateDialog* d = open();
    d->choose(AiInputType::file);
    d->pickFiles();
    QApplication::processEvents();
    auto* area = d->findChild<AiFileArea*>();
    QPushButton* again = find(u"pickAgain"_s);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(again, nullptr);
    // The visible region is cut by every parent, so it equals the full rectangle only if no part
    // of the area is hidden.
    const QRect visible = area->visibleRegion().boundingRect();
    EXPECT_EQ(visible, area->rect()); // the dashed frame is drawn whole
    // The button is mapped into the area's coordinates first, since both rectangles must share one
    // origin.
    EXPECT_TRUE(visible.contains(QRect(again->mapTo(area, QPoint(0, 0)), again->size())));
}

TEST_F(AiGenerateDialogTest, ARunOfOneTypeShowsItsResultAndImportCloses)
{
    configure();
    AiGenerateDialog* d = open(u"parent-1"_s, 1);
    enterText(d, u"光合作用的资料"_s);
    // With one type above zero, the task is expected to carry that type as its pending note type.
    setCounts(d, 0, 5, 0);
    press(u"startButton"_s);
    EXPECT_EQ(ai().state().pendingNoteType, u"choice"_s);
    ASSERT_TRUE(waitForView(d, View::result));

    // No reply was queued, so the server's own default answers: one question, although five were
    // asked for. The heading therefore counts what came back, not what was requested.
    ASSERT_EQ(m_model->requests().size(), 1u);
    EXPECT_NE(m_model->requests()[0].messageText("system").find("共生成 5 道。"), std::string::npos);
    EXPECT_EQ(find<QLabel>(u"resultHeading"_s)->text(), u"分析完成，共生成 1 组问答"_s);
    EXPECT_EQ(find<QLabel>(u"selectedCount"_s)->text(), u"已选择 1 / 1 组"_s);
    EXPECT_TRUE(find(u"selectAll"_s)->isChecked());
    EXPECT_EQ(d->findChildren<AiQuestionCard*>().size(), 1);

    // Copied now, because the import closes the dialog and its pointer must not be used
    // afterwards.
    const QString taskId = *d->taskId();
    press(u"importSelected"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return layers() == 0; }, 30000));
    EXPECT_EQ(test::toastText(), u"已导入 1 篇笔记"_s);
    // Importing marks the task as viewed and makes it the one in focus.
    EXPECT_TRUE(ai().state().task(taskId)->viewed);
    EXPECT_EQ(ai().state().focusTaskId, taskId);
}

TEST_F(AiGenerateDialogTest, ARunningTaskShowsProgressAndGoesOnAfterClosing)
{
    configure();
    // The reply never completes, which keeps the run in progress for as long as the test looks at
    // it.
    m_model->enqueue(FakeModelReply::hanging());
    AiGenerateDialog* d = open();
    enterText(d, u"资料"_s);
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::progress));
    EXPECT_EQ(find<QLabel>(u"progressMessage"_s)->text(), u"正在调用 AI 模型..."_s);
    EXPECT_EQ(find<QProgressBar>(u"progressBar"_s)->value(), 0);
    EXPECT_EQ(find<QProgressBar>(u"progressBar"_s)->width(), 320);

    // Closes the layer at once but leaves the task analyzing, unlike a cancel.
    press(u"runInBackground"_s);
    EXPECT_EQ(layers(), 0);
    ASSERT_EQ(ai().state().tasks.size(), 1);
    EXPECT_EQ(ai().state().tasks[0].status, AiStatus::analyzing);
    // The old widget must be gone first, as open() finds the dialog by type and could return the
    // closed one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, 30000));
    // A new dialog starts afresh instead of picking up the running task.
    EXPECT_EQ(open()->view(), View::choice);
}

TEST_F(AiGenerateDialogTest, ARunCanBeCancelledAndTheInputStays)
{
    configure();
    m_model->enqueue(FakeModelReply::hanging());
    AiGenerateDialog* d = open();
    enterText(d, u"资料"_s);
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::progress));
    const QString taskId = *d->taskId();
    // Waits until the request has reached the server, so the cancel interrupts a call in flight
    // and not one still to be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model->requests().size() == 1; }, 30000));

    press(u"cancelRun"_s);
    // The view returns to the input straight away; the task itself turns to error later, which the
    // wait below covers.
    EXPECT_EQ(d->view(), View::input);
    EXPECT_EQ(d->findChild<QPlainTextEdit*>(u"aiText"_s)->toPlainText(), u"资料"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ai().state().task(taskId)->status == AiStatus::error; }, 30000));
    EXPECT_EQ(d->view(), View::input); // the end of the cancelled run does not take the dialog back
    // The user asked for the end, so no failure message appears.
    EXPECT_EQ(test::toastText(), QString());
    EXPECT_FALSE(find(u"startButton"_s)->text().isEmpty());
}

TEST_F(AiGenerateDialogTest, AModelThatNeverAnswersEndsInTheErrorViewWithTheTimeOut)
{
    // Both limits are far below the 30 seconds of waitForView, so the model's time-out is what
    // ends the wait.
    m_harness->setModelTimeouts({std::chrono::seconds(5), std::chrono::seconds(1)});
    configure();
    m_model->enqueue(FakeModelReply::hanging());
    AiGenerateDialog* d = open();
    enterText(d, u"资料"_s);
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::error));
    EXPECT_EQ(find<QLabel>(u"errorReason"_s)->text(), u"模型服务连接超时，请检查网络或 baseURL"_s);
}

// The label's drawn height, not only its text: a wrapped label given the
// height of one line shows its first line only.
TEST_F(AiGenerateDialogTest, TheErrorReasonIsShownWholeAtTheDialogsWidth)
{
    configure();
    const std::string vendor =
        "The server had an error while processing your request. Sorry about that! You can retry your request, or "
        "contact us through our help center if the error persists.";
    // One reason comes from the status alone, the other carries a long service message that has to
    // wrap over several lines.
    for (const FakeModelReply& reply : {FakeModelReply::error(404, "{}"),
                                        FakeModelReply::error(500, R"({"error":{"message":")" + vendor + R"("}})")}) {
        SCOPED_TRACE(reply.status);
        QLabel* reason = reasonAfter(reply);
        ASSERT_NE(reason, nullptr);
        AiGenerateDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        QApplication::processEvents();
        const QRect shown(reason->mapTo(d, QPoint(0, 0)), reason->size());
        EXPECT_TRUE(d->rect().contains(shown));
        // heightForWidth gives the height the wrapped text needs at the label's actual width;
        // anything less would cut off lines.
        EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
        if (reply.status == 500) {
            // Makes sure the long message really wraps, as a single line would pass the check
            // above without proving much.
            EXPECT_GE(reason->height(), 3 * reason->fontMetrics().lineSpacing());
        }
        d->closeDialog();
        // The next round calls dialog() again and must not find this one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, 30000));
    }
}

TEST_F(AiGenerateDialogTest, TheResultViewNamesTheFilesThatFailedWithTheirReasons)
{
    configure();
    // The explicit lengths matter for data.bin: without one, the byte array would end at the zero
    // byte and hold only "ab".
    m_picks = {{writeFile(u"old.doc"_s, QByteArray("\xD0\xCF\x11\xE0", 4)), writeFile(u"notes.txt"_s, "光合作用"),
                writeFile(u"data.bin"_s, QByteArray("ab\0cd", 5))}};
    AiGenerateDialog* d = open();
    d->choose(AiInputType::file);
    d->pickFiles();
    setCounts(d, 1, 0, 0);
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::result));
    // One usable file is enough for the result view; the other two are listed beside it, in the
    // order they were picked.
    EXPECT_EQ(find<QLabel>(u"failedFilesTitle"_s)->text(), u"2 个文件未能生成笔记："_s);
    QStringList names;
    for (const AiElidedText* name : d->findChildren<AiElidedText*>(u"failedFileName"_s))
        names << name->text();
    EXPECT_EQ(names, (QStringList{u"old.doc"_s, u"data.bin"_s}));
    QStringList reasons;
    for (const QLabel* reason : d->findChildren<QLabel*>(u"failedFileReason"_s)) {
        reasons << reason->text();
        EXPECT_TRUE(reason->isVisible());
    }
    EXPECT_EQ(reasons,
              (QStringList{u"不支持旧版 Word 文档「old.doc」（.doc），请另存为 .docx 后重试"_s,
                           u"文件「data.bin」不是文本、PDF 或 Word 文档，无法提取文字"_s}));
    // Only notes.txt yields a question.
    EXPECT_EQ(d->findChildren<AiQuestionCard*>().size(), 1);
}

// A long unbroken line (an address) fills the rows it may take and ends in
// an ellipsis, inside its card, for the question as for the answer.
TEST_F(AiGenerateDialogTest, ALongUnbrokenLineFillsItsRowsAndEndsInAnEllipsis)
{
    configure();
    const std::string longLine = "https://example.com/" + std::string(600, 'x');
    // The long text holds no quotes or backslashes, so it can be joined into the JSON unescaped.
    // The answer begins with a short word and a space, giving it one place to break before the
    // unbroken run.
    m_model->enqueue(FakeModelReply::chat(R"([{"question":")" + longLine + R"(","answer":"见 )" + longLine
                                          + R"(","difficulty":"easy"}])"));
    AiGenerateDialog* d = open();
    ASSERT_TRUE(runOneQuestion(d));
    // A question may take four rows, an answer three.
    for (const auto& [name, rows] : {std::pair{u"questionText"_s, 4}, std::pair{u"answerText"_s, 3}}) {
        SCOPED_TRACE(name.toStdString());
        auto* text = d->findChild<AiElidedText*>(name);
        ASSERT_NE(text, nullptr);
        const QStringList lines = text->shownLines();
        ASSERT_EQ(lines.size(), rows) << lines.join(u" | "_s).toStdString();
        EXPECT_TRUE(lines.back().endsWith(u"…"_s)) << lines.back().toStdString();
        // The ellipsis must fit as well: each line, the last included, is measured against the
        // label's width.
        for (const QString& line : lines)
            EXPECT_LE(text->fontMetrics().horizontalAdvance(line), text->width()) << line.toStdString();
        const auto* card = d->findChild<AiQuestionCard*>();
        // The label's right edge, in the card's coordinates, must not pass the card's own.
        EXPECT_LE(text->mapTo(card, QPoint(text->width(), 0)).x(), card->width());
    }
}

// Without a scroll bar the cards reach the right edge of the row above them.
TEST_F(AiGenerateDialogTest, TheQuestionCardsEndWhereTheirHeadingRowEnds)
{
    configure();
    AiGenerateDialog* d = open();
    ASSERT_TRUE(runOneQuestion(d));
    QPushButton* all = find(u"selectAll"_s);
    ASSERT_NE(all, nullptr);
    const QList<AiQuestionCard*> cards = d->findChildren<AiQuestionCard*>();
    ASSERT_FALSE(cards.isEmpty());
    // The button is the last thing in its row, so its right edge marks where the row ends.
    const int rowRight = all->mapTo(d, QPoint(all->width(), 0)).x();
    for (const AiQuestionCard* card : cards)
        EXPECT_EQ(card->mapTo(d, QPoint(card->width(), 0)).x(), rowRight);
}

// Plain, and under the application's look, which pads every line edit.
TEST_F(AiGenerateDialogTest, ChipFieldsShowEveryCountWhole)
{
    // The style sheet belongs to the whole application, so it is kept here and put back at the end
    // for the tests that follow.
    const QString before = qApp->styleSheet();
    for (const QString& look : {QString(), AppTheme::glassDarkTheme().styleSheet}) {
        SCOPED_TRACE(look.isEmpty() ? "plain" : "application look");
        qApp->setStyleSheet(look);
        AiGenerateDialog* d = open();
        d->choose(AiInputType::text);
        QApplication::processEvents();
        AiTypeChip* chip = d->chip(u"qa"_s);
        QLineEdit* field = chip->field();
        // Covers both ends of the range, one and two digits, and digit pairs whose widths can
        // differ.
        for (int count : {0, 1, 10, 11, 44, 50}) {
            SCOPED_TRACE(count);
            chip->setCount(count);
            const QString text = QString::number(count);
            EXPECT_EQ(field->text(), text);
            // With the caret behind the last digit, its x less the width of the text is where the
            // first digit starts. A caret at 30 with text 16 wide means a start at 14; a negative
            // result means the text has scrolled.
            field->setCursorPosition(static_cast<int>(text.size()));
            // Scrolled text starts left of the field: the first digit is cut off.
            const int caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
            EXPECT_GE(caret - field->fontMetrics().horizontalAdvance(text), 0);
            // And the whole text lies inside the area the field draws in.
            QStyleOptionFrame frame;
            frame.initFrom(field);
            // The style reports the area left after its padding, which is narrower than the field
            // itself.
            const QRect drawn = field->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field);
            EXPECT_GE(caret - field->fontMetrics().horizontalAdvance(text), drawn.left());
            // QRect::right() is the last pixel inside, so a caret just behind the final digit may
            // stand one further.
            EXPECT_LE(caret, drawn.right() + 1);
        }
        find<QToolButton>(u"aiDialogClose"_s)->click();
        // The next look must start without the dialog styled by the previous one.
        ASSERT_TRUE(QTest::qWaitFor([this] { return layers() == 0; }));
    }
    qApp->setStyleSheet(before);
}

TEST_F(AiGenerateDialogTest, AFailedModelCallOffersTheSettings)
{
    configure();
    m_model->enqueue(FakeModelReply::error(401, R"({"error":{"message":"bad key"}})"));
    AiGenerateDialog* d = open();
    enterText(d, u"资料"_s);
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::error));
    const QString reason = u"API Key 无效或无权限，请检查后重试（401）"_s;
    EXPECT_EQ(find<QLabel>(u"errorReason"_s)->text(), reason);
    // The toast repeats the same reason behind a prefix, so both places must agree.
    EXPECT_EQ(test::toastText(), u"提交失败："_s + reason);
    // A refused key would fail again unchanged, so the way on is the settings and not a retry.
    EXPECT_EQ(find(u"retry"_s), nullptr);
    press(u"errorOpenSettings"_s);
    EXPECT_EQ(layers(), 0);
    EXPECT_EQ(m_settingsOpened, 1);
}

// A service that fails on its side (500, 503) or holds the user back (429) may
// answer the next time: a retry, not the settings, is what is offered.
TEST_F(AiGenerateDialogTest, AModelServiceThatFailsOnItsSideOffersARetry)
{
    configure();
    QLabel* reason = reasonAfter(FakeModelReply::error(500, R"({"error":{"message":"overloaded"}})"));
    ASSERT_NE(reason, nullptr);
    // The service's own message follows the status code.
    EXPECT_EQ(reason->text(), u"模型服务返回错误（500）：overloaded"_s);
    EXPECT_EQ(find(u"errorOpenSettings"_s), nullptr) << "the settings are not to blame";
    EXPECT_NE(find(u"retry"_s), nullptr);
}

TEST_F(AiGenerateDialogTest, PastedTextOutlivesAWayOutButNotItsOwnClose)
{
    configure();
    // Destroys the window without using the dialog's close button, then builds a new one on the
    // same scope. Text that survives this must be kept outside the dialog.
    auto reopen = [this] {
        delete m_window; // every dialog over it goes with it, unasked
        m_window = new QWidget;
        scope().attachTo(m_window);
        m_window->resize(1000, 760);
        m_window->show();
        return open();
    };
    enterText(open(), u"线粒体是细胞的动力工厂"_s);
    AiGenerateDialog* d = reopen();
    d->choose(AiInputType::text);
    EXPECT_EQ(d->findChild<QPlainTextEdit*>(u"aiText"_s)->toPlainText(), u"线粒体是细胞的动力工厂"_s);

    // Closing by the button is a decision to drop the text, so the next dialog starts empty.
    find<QToolButton>(u"aiDialogClose"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return layers() == 0; }));
    d = reopen();
    d->choose(AiInputType::text);
    EXPECT_TRUE(d->findChild<QPlainTextEdit*>(u"aiText"_s)->toPlainText().isEmpty()) << "closed by the user";
}

TEST_F(AiGenerateDialogTest, ABatchWhoseFilesAllFailOffersARetryOfTheSameTask)
{
    configure();
    // One file of its own fault, one the model failed: the model may answer another time.
    m_model->enqueue(FakeModelReply::error(401, "{}"));
    // Only notes.txt reaches the model and takes the queued 401; old.doc is refused before that.
    m_picks = {{writeFile(u"old.doc"_s, QByteArray("\xD0\xCF\x11\xE0", 4)), writeFile(u"notes.txt"_s, "资料")}};
    AiGenerateDialog* d = open();
    d->choose(AiInputType::file);
    d->pickFiles();
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::error));
    EXPECT_EQ(find<QLabel>(u"errorReason"_s)->text(), u"AI 生成全部失败，请检查网络或模型配置"_s);
    // With mixed causes neither the settings nor another pick is offered, even though one file
    // failed with a 401.
    EXPECT_EQ(find(u"errorOpenSettings"_s), nullptr);
    EXPECT_EQ(find(u"errorPickAgain"_s), nullptr);
    // Two files take the height their rows need, with no gap stretched between a name and its reason.
    QApplication::processEvents();
    const auto* failed = d->findChild<AiFailedFilesBox*>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(d->findChildren<AiElidedText*>(u"failedFileName"_s).size(), 2);
    // Equality catches both a box cut short and one stretched by spare space.
    EXPECT_EQ(failed->height(), failed->heightForWidth(failed->width()));
    const QString taskId = *d->taskId();
    press(u"retry"_s);
    // Checked right after the press: the view has not moved on yet, and the id shows that the
    // retry reuses the task.
    EXPECT_EQ(d->view(), View::error);
    EXPECT_EQ(d->taskId(), taskId);

    press(u"inputAgain"_s);
    EXPECT_EQ(d->view(), View::choice);
    // Going back for new input drops the picked files.
    EXPECT_TRUE(d->files().isEmpty());
}

TEST_F(AiGenerateDialogTest, FilesThatAllFailForTheirOwnContentOfferOtherFilesInsteadOfARetry)
{
    configure();
    // The second list is there for the picker that errorPickAgain opens.
    m_picks = {{writeFile(u"empty.txt"_s, "")}, {writeFile(u"good.txt"_s, "资料")}};
    AiGenerateDialog* d = open();
    d->choose(AiInputType::file);
    d->pickFiles();
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::error));
    EXPECT_EQ(find<QLabel>(u"errorReason"_s)->text(), u"所选文件都无法用于生成，请更换文件后重新选择"_s);
    EXPECT_EQ(find<QLabel>(u"failedFileReason"_s)->text(), u"文件「empty.txt」中没有可提取的文字"_s);
    EXPECT_EQ(find(u"retry"_s), nullptr);
    // The empty file fails on extraction, so no model call is spent and a retry could not change
    // the outcome.
    EXPECT_TRUE(m_model->requests().empty());

    // Opens the picker directly and lands in the file input with the new choice, skipping the view
    // where a kind is chosen.
    press(u"errorPickAgain"_s);
    EXPECT_EQ(d->view(), View::input);
    EXPECT_EQ(d->inputType(), AiInputType::file);
    ASSERT_EQ(d->files().size(), 1);
    EXPECT_EQ(d->files().front().name, u"good.txt"_s);
    EXPECT_EQ(m_pickedKinds, (QList<AiInputType>{AiInputType::file, AiInputType::file}));
}

TEST_F(AiGenerateDialogTest, InputAgainAfterAModelErrorKeepsThePastedText)
{
    configure();
    m_model->enqueue(FakeModelReply::error(401, "{}"));
    AiGenerateDialog* d = open();
    enterText(d, u"一段很长的资料"_s);
    press(u"startButton"_s);
    ASSERT_TRUE(waitForView(d, View::error));
    // Unlike picked files, pasted text is kept when the user goes back, so it need not be pasted
    // again.
    press(u"inputAgain"_s);
    EXPECT_EQ(d->view(), View::choice);
    d->choose(AiInputType::text);
    EXPECT_EQ(d->findChild<QPlainTextEdit*>(u"aiText"_s)->toPlainText(), u"一段很长的资料"_s);
}

TEST_F(AiGenerateDialogTest, AMissingConfigurationAsksToOpenTheSettings)
{
    AiGenerateDialog* d = open();
    enterText(d, u"资料"_s);
    press(u"startButton"_s);
    // The question lies over the generate dialog, which stays open below; this is why the presses
    // that follow reach the buttons of the upper one.
    ASSERT_EQ(layers(), 2);
    ASSERT_NE(qobject_cast<AiConfigMissingDialog*>(platform::OverlayHost::of(m_window).topContent()), nullptr);
    press(u"configCancel"_s);
    // Declining removes the question alone, so the input is still there for the second try.
    EXPECT_EQ(layers(), 1);
    EXPECT_EQ(m_settingsOpened, 0);

    press(u"startButton"_s);
    press(u"configOpenSettings"_s);
    // Accepting closes both layers and asks for the settings once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return layers() == 0; }, 30000));
    EXPECT_EQ(m_settingsOpened, 1);
    EXPECT_TRUE(ai().state().tasks.isEmpty());
    // No run was begun, so neither a task nor a folder row was left behind.
    EXPECT_TRUE(DatabaseService::query(u"folders"_s, {}).empty());
}

} // namespace
} // namespace bw
