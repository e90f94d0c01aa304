// Starts the shipped bundle exactly as Tovana does (the host's own window and
// plug-in code, the engine loading bundle/data/app.so) and walks it as a user
// would, finding widgets by object name only: nothing of the application
// library is linked here.
//   bundle_walk_driver --bundle DIR
//                      --phase first|second|document|folders|made|follow|front|already-running|exits|edit-lead|edit-follow|refused|after-refused|sigterm|after-sigterm|deleted-lead|deleted-close
//                      --code-file FILE [--signal-dir DIR]
// Exit code 0 when the walk passed; the failing step is printed otherwise.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QRectF>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <unistd.h>

#include "host/common/engine_project.h"
#include "host/common/host_constants.h"
#include "host/common/window_geometry.h"
#include "host/linux/engine_window.h"

using namespace Qt::StringLiterals;

namespace {

// Longer under a sanitizer or valgrind: BW_WALK_STEP_MS.
const int stepLimitMs = qEnvironmentVariableIntValue("BW_WALK_STEP_MS") > 0
    ? qEnvironmentVariableIntValue("BW_WALK_STEP_MS")
    : 30000;

const QString phoneNumber = u"13800138000"_s;
const QString questionText = u"Walk question about cells"_s;
const QString answerText = u"Walk answer mitochondria"_s;
const QString rootName = u"我的笔记"_s;
const QString walkFolder = u"Walk folder"_s;
const QString targetFolder = u"Target folder"_s;
const QString otherDeviceFolder = u"Made on the laptop"_s;
const QString sharedQuestion = u"Shared question about ribosomes"_s;
const QString sharedAnswer = u"Shared answer"_s;
const QString laptopAddition = u" edited on the laptop"_s;
const QString refusedFolder = u"Made as the session ended"_s;
constexpr int walkNoteCount = 12;
const QString signedOutNote = u"Typed before the sign-out"_s;
const QString refusedNote = u"Typed before the refusal"_s;
const QString closedNote = u"Typed before the close"_s;
const QString terminatedNote = u"Typed before SIGTERM"_s;
const QString deletedQuestion = u"Question deleted on the laptop"_s;
const QString desktopAddition = u" typed on the desktop"_s;

struct StepFailed
{
    QString step;
};

bool visibleOnScreen(const QWidget* w)
{
    return w->isVisible() && w->window()->isVisible();
}

std::optional<QWidget*> findShown(const QString& name, const std::function<bool(QWidget*)>& also = {})
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == name && visibleOnScreen(w) && (!also || also(w)))
            return w;
    }
    return std::nullopt;
}

QWidget* waitShown(const QString& step, const QString& name, const std::function<bool(QWidget*)>& also = {})
{
    QWidget* found = nullptr;
    const bool ok = QTest::qWaitFor(
        [&] {
            found = findShown(name, also).value_or(nullptr);
            return found != nullptr;
        },
        stepLimitMs);
    if (!ok)
        throw StepFailed{step + u": no visible \""_s + name + u"\""_s};
    return found;
}

void waitUntil(const QString& step, const std::function<bool()>& condition)
{
    if (!QTest::qWaitFor(condition, stepLimitMs))
        throw StepFailed{step};
}

void click(QWidget* w, QPoint at = {})
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    QCoreApplication::processEvents();
}

void typeInto(QWidget* w, const QString& text)
{
    click(w);
    QTest::keyClicks(w, text);
    QCoreApplication::processEvents();
}

template <typename T>
T* as(const QString& step, QWidget* w)
{
    T* t = qobject_cast<T*>(w);
    if (!t)
        throw StepFailed{step + u": \""_s + w->objectName() + u"\" is not the expected kind"_s};
    return t;
}

QWidget* homePage()
{
    return findShown(u"desktopHomePage"_s).value_or(nullptr);
}

// The page a rail entry shows, found by its object name.
void openTab(int index, const QString& pageName)
{
    const QString step = u"rail tab "_s + QString::number(index);
    click(waitShown(step, u"railItem%1"_s.arg(index)));
    waitShown(step, pageName);
}

class Walk
{
public:
    Walk(QString phase, QString codeFile, QString signalDir)
        : m_phase(std::move(phase))
        , m_codeFile(std::move(codeFile))
        , m_signalDir(std::move(signalDir))
    {
    }

    // Runs inside the event loop; quits it with the outcome.
    void run()
    {
        try {
            if (m_phase == u"first")
                first();
            else if (m_phase == u"document")
                document();
            else if (m_phase == u"folders")
                folders();
            else if (m_phase == u"made")
                madeOnThisDevice();
            else if (m_phase == u"follow")
                followTheOtherDevice();
            else if (m_phase == u"front")
                front();
            else if (m_phase == u"exits")
                exits();
            else if (m_phase == u"edit-lead")
                leadTheOpenNote();
            else if (m_phase == u"edit-follow")
                followInTheOpenEditor();
            else if (m_phase == u"refused")
                signInAgainAfterARefusal();
            else if (m_phase == u"after-refused")
                signInAndFindTheRefusedFolder();
            else if (m_phase == u"sigterm")
                terminateWithANoteTyped();
            else if (m_phase == u"after-sigterm")
                findTheTerminatedNote();
            else if (m_phase == u"deleted-lead")
                deleteTheOpenNote();
            else if (m_phase == u"deleted-close")
                closeOverANoteDeletedElsewhere();
            else
                second();
            std::printf("walk %s: passed\n", qPrintable(m_phase));
            m_passed = true;
            keepAPicture();
        } catch (const StepFailed& f) {
            std::fprintf(stderr, "walk %s failed at: %s\n", qPrintable(m_phase), f.step.toUtf8().constData());
            dumpShown();
            QCoreApplication::exit(2);
            return;
        }
        std::fflush(stdout);
        if (m_endedByThePhase)
            return;
        if (m_frontWindow)
            m_frontWindow->close(); // the consent is still open: no title bar to quit through
        else
            quitThroughTheTitleBar();
    }
    [[nodiscard]] bool passed() const { return m_passed; }

private:
    void first()
    {
        signIn();

        // Every rail tab shows its page.
        openTab(1, u"desktopReviewPage"_s);
        openTab(2, u"placeholderPage"_s);
        openTab(3, u"settingsVersionSection"_s);
        // The plan list opens from the settings page, and goes back there.
        click(waitShown(u"plan list entry"_s, u"settingsPlanEntry"_s));
        waitShown(u"plan list"_s, u"desktopPlanListPage"_s);
        click(waitShown(u"plan list back"_s, u"planListBack"_s));
        waitShown(u"settings again"_s, u"settingsVersionSection"_s);
        openTab(0, u"desktopNotesPage"_s);

        writeNote(questionText, answerText, true);
        reviewNote();
    }

    // Minimised at the consent, says so and waits for a later start on the
    // same folder to bring the window back.
    void front()
    {
        QWidget* window = waitShown(u"consent"_s, u"privacyPolicyDialog"_s)->window();
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
        leaveSignal(u"ready"_s);
        waitUntil(u"brought to the front by the later start"_s, [window] { return !window->isMinimized(); });
        m_frontWindow = window;
    }

    // Consent, then a phone sign-in with the code the fake service issues.
    void signIn()
    {
        // Consent.
        waitShown(u"consent"_s, u"privacyPolicyDialog"_s);
        click(waitShown(u"consent box"_s, u"privacyAgreeBox"_s));
        QWidget* agree = waitShown(u"consent button"_s, u"privacyAgree"_s);
        waitUntil(u"consent enabled"_s, [agree] { return agree->isEnabled(); });
        click(agree);
        signInFromTheLoginPage();
    }

    // A phone sign-in with the code the fake service issues.
    void signInFromTheLoginPage() const
    {
        waitShown(u"login page"_s, u"desktopLoginPage"_s);
        QFile::remove(m_codeFile); // the code of an earlier sign-in
        typeInto(waitShown(u"phone"_s, u"loginPhone"_s), phoneNumber);
        auto* agreeBox = as<QAbstractButton>(u"login agree"_s, waitShown(u"login agree"_s, u"loginAgree"_s));
        if (!agreeBox->isChecked())
            click(agreeBox);
        click(waitShown(u"send code"_s, u"loginSendCode"_s));
        QString code;
        waitUntil(u"SMS code from the fake service"_s, [&] {
            QFile f(m_codeFile);
            if (f.open(QIODevice::ReadOnly))
                code = QString::fromUtf8(f.readAll()).trimmed();
            return !code.isEmpty();
        });
        typeInto(waitShown(u"code"_s, u"loginCode"_s), code);
        click(waitShown(u"login button"_s, u"loginButton"_s));
        waitShown(u"home shell after sign-in"_s, u"desktopHomePage"_s);
        waitUntil(u"the login page faded out"_s, [] { return !findShown(u"desktopLoginPage"_s); });
    }

    // A folder of a dozen notes written in the editor, opened from the list
    // and from the tree, left through the crumbs, moved with the move sheet
    // while it is shown, and deleted with the folder it was moved into.
    void folders()
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        createFolderFromTheTree(walkFolder);
        createFolderFromTheTree(targetFolder);

        click(waitShown(u"the new folder in the list"_s, u"folderCard"_s, named(walkFolder)));
        waitForCrumbs(u"opened from the list"_s, {rootName, walkFolder});
        for (int i = 1; i <= walkNoteCount; ++i)
            writeNote(u"Walk note %1"_s.arg(i), u"Answer %1"_s.arg(i), false);
        waitForCounts(u"a dozen notes"_s, walkNoteCount);

        click(waitShown(u"the top crumb"_s, u"crumb"_s,
                        [](QWidget* w) { return w->property("text").toString() == rootName; }));
        waitForCrumbs(u"back at the top"_s, {rootName});

        click(waitShown(u"the folder in the tree"_s, u"treeFolderRow"_s, named(walkFolder)));
        waitForCrumbs(u"opened from the tree"_s, {rootName, walkFolder});
        waitForCounts(u"the dozen notes from the tree"_s, walkNoteCount);

        // The tree's search opens the matching folder and shows its notes, and
        // hides the folder that does not match, until the field is cleared.
        auto* search = qobject_cast<QLineEdit*>(waitShown(u"the tree's search"_s, u"tree_search"_s));
        typeInto(search, u"Walk"_s);
        waitShown(u"a note found by the tree's search"_s, u"treeNoteRow"_s, named(u"Walk note 1"_s));
        waitUntil(u"the other folder hidden by the search"_s,
                  [] { return !findShown(u"treeFolderRow"_s, named(targetFolder)); });
        search->clear();
        waitShown(u"the other folder after the search"_s, u"treeFolderRow"_s, named(targetFolder));

        // The shown folder goes into the other one: the crumbs follow it.
        selectInTree(walkFolder);
        click(waitShown(u"move in the selection bar"_s, u"treeSelectionMove"_s));
        waitShown(u"move sheet"_s, u"moveSheet"_s);
        click(waitShown(u"the target in the move sheet"_s, u"moveTargetRow"_s,
                        [](QWidget* w) { return w->property("name").toString() == targetFolder; }));
        QWidget* confirm = waitShown(u"move confirm"_s, u"moveConfirm"_s);
        waitUntil(u"move confirm enabled"_s, [confirm] { return confirm->isEnabled(); });
        click(confirm);
        waitForCrumbs(u"the moved folder's new path"_s, {rootName, targetFolder, walkFolder});
        waitForCounts(u"the dozen notes after the move"_s, walkNoteCount);

        // Deleting the folder around the shown one sends the page to the top.
        leaveTreeSelection();
        selectInTree(targetFolder);
        click(waitShown(u"delete in the selection bar"_s, u"treeSelectionDelete"_s));
        click(waitShown(u"delete confirm"_s, u"confirmAccept"_s));
        waitForCrumbs(u"the top after the delete"_s, {rootName});
        waitUntil(u"the deleted folder leaves the list"_s, [] {
            return !findShown(u"folderCard"_s, named(targetFolder)) && !findShown(u"folderCard"_s, named(walkFolder));
        });
    }

    // Two devices on one account: this one makes a folder while online,
    // which goes to the service at once; it stays open until the service
    // holds it, as a user's laptop would.
    void madeOnThisDevice()
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        syncUntilSynced(u"synced after the sign-in"_s);
        createFolderFromTheTree(otherDeviceFolder);
        waitForSignal(u"sent"_s);
    }

    // The other device, open all along: after its next sync the folder shows
    // in the tree and the list without a restart, and nothing goes back.
    void followTheOtherDevice()
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        waitForSyncLabel(u"synced after the sign-in"_s, u"已同步"_s);
        if (findShown(u"treeFolderRow"_s, named(otherDeviceFolder)))
            throw StepFailed{u"the folder was there before the other device made it"_s};
        leaveSignal(u"ready"_s);
        waitForSignal(u"done"_s);
        click(waitShown(u"sync indicator"_s, u"syncIndicator"_s));
        waitShown(u"the other device's folder in the tree"_s, u"treeFolderRow"_s, named(otherDeviceFolder));
        waitShown(u"the other device's folder in the list"_s, u"folderCard"_s, named(otherDeviceFolder));
        waitForSyncLabel(u"nothing to send back"_s, u"已同步"_s);
    }

    // Two devices on one account; this one writes a note while online,
    // edits it once the other has it open, and then deletes it.
    void leadTheOpenNote()
    {
        writeANoteTheOtherDeviceOpens(sharedQuestion);

        click(waitShown(u"the note in the list"_s, u"noteCard"_s, named(sharedQuestion)));
        QWidget* editor = waitShown(u"note editor"_s, u"desktopEditorView"_s);
        waitForEditorLoaded(editor);
        appendToTheAnswer(editor, laptopAddition);
        click(waitShown(u"done button"_s, u"editorDone"_s));
        waitUntil(u"editor closed after the edit"_s, [] { return !findShown(u"desktopEditorView"_s); });
        waitForSignal(u"followed"_s);

        deleteInTheTree(sharedQuestion);
        waitForSignal(u"told"_s);
    }

    // Signed in and synchronised, writes a note and waits until the other
    // device has it open.
    void writeANoteTheOtherDeviceOpens(const QString& question)
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        syncUntilSynced(u"synced after the sign-in"_s);
        writeNote(question, sharedAnswer, false);
        waitForSignal(u"open"_s);
    }

    // Signed in and ready; once the laptop has made the note, a sync brings
    // it and it opens in the editor.
    QWidget* openTheLaptopsNote(const QString& note)
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        waitForSyncLabel(u"synced after the sign-in"_s, u"已同步"_s);
        leaveSignal(u"ready"_s);
        waitForSignal(u"made"_s);
        click(waitShown(u"sync indicator"_s, u"syncIndicator"_s));
        click(waitShown(u"the laptop's note in the list"_s, u"noteCard"_s, named(note)));
        QWidget* editor = waitShown(u"note editor"_s, u"desktopEditorView"_s);
        waitForEditorLoaded(editor);
        return editor;
    }

    // Once the other device has deleted the open note, a sync says so.
    void waitForTheDeletionNotice() const
    {
        waitForSignal(u"deleted"_s);
        syncThroughTheRailMenu();
        waitShown(u"the deletion notice"_s, u"editorElsewhereText"_s,
                  [](QWidget* w) { return w->property("text").toString() == u"此笔记已在其他设备删除"; });
    }

    static void appendToTheAnswer(QWidget* editor, const QString& text)
    {
        QTextEdit* answer = cardEditors(editor).value(1);
        click(answer);
        QTest::keyClick(answer, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(answer, text);
    }

    // Deletes a note through the tree's selection bar.
    static void deleteInTheTree(const QString& note)
    {
        QWidget* row = waitShown(u"the note in the tree"_s, u"treeNoteRow"_s, named(note));
        QTest::mouseClick(row, Qt::LeftButton, Qt::ControlModifier, row->rect().center());
        QCoreApplication::processEvents();
        click(waitShown(u"delete in the selection bar"_s, u"treeSelectionDelete"_s));
        click(waitShown(u"delete confirm"_s, u"confirmAccept"_s));
        waitUntil(u"the deleted note leaves the list"_s, [note] { return !findShown(u"noteCard"_s, named(note)); });
    }

    // A note typed and left open when the process is told to end, as a
    // desktop log-out does: the application stores it and ends by itself.
    void terminateWithANoteTyped()
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        waitForSyncLabel(u"synced after the sign-in"_s, u"已同步"_s);
        typeNewNote(terminatedNote, u"Kept through SIGTERM"_s);
        m_endedByThePhase = true;
        QTimer::singleShot(stepLimitMs, qApp, [] {
            std::fprintf(stderr, "walk sigterm: the application did not end after SIGTERM\n");
            QCoreApplication::exit(5);
        });
        ::kill(::getpid(), SIGTERM);
    }

    void findTheTerminatedNote()
    {
        waitUntil(u"home shell from the stored sign-in"_s, [] { return homePage() != nullptr; });
        openTab(0, u"desktopNotesPage"_s);
        waitShown(u"the note typed before SIGTERM"_s, u"noteCard"_s, named(terminatedNote));
    }

    // Writes a note, and deletes it once the other device has it open.
    void deleteTheOpenNote()
    {
        writeANoteTheOtherDeviceOpens(deletedQuestion);
        deleteInTheTree(deletedQuestion);
        waitForSignal(u"told"_s);
    }

    // The other device's note open with text typed into it when a sync says
    // it was deleted: the window's close asks, and keeps the text as a new note.
    void closeOverANoteDeletedElsewhere()
    {
        QWidget* editor = openTheLaptopsNote(deletedQuestion);
        appendToTheAnswer(editor, desktopAddition);
        leaveSignal(u"open"_s);

        waitForTheDeletionNotice();
        leaveSignal(u"told"_s);
        quitThroughTheTitleBar();
        QWidget* keep = waitShown(u"the close asks about the deleted note"_s, u"confirmAccept"_s);
        if (keep->property("text").toString() != u"另存为新笔记")
            throw StepFailed{u"the close offers no new note: "_s + keep->property("text").toString()};
        keepAPicture(u"asked"_s);
        m_endedByThePhase = true;
        click(keep); // the window closes once the new note is stored
    }

    // The other device, with the note open in its editor all along: a sync
    // shows the laptop's edit in place, and a later one says it was deleted.
    void followInTheOpenEditor()
    {
        QWidget* editor = openTheLaptopsNote(sharedQuestion);
        leaveSignal(u"open"_s);

        // The editor covers the status bar: the rail's menu synchronises.
        waitForSignal(u"edited"_s);
        syncThroughTheRailMenu();
        waitUntil(u"the editor shows the laptop's edit"_s, [editor] {
            const QList<QTextEdit*> cards = cardEditors(editor);
            return cards.size() >= 2 && cards[1]->toPlainText() == sharedAnswer + laptopAddition;
        });
        if (findShown(u"editorElsewhereBar"_s))
            throw StepFailed{u"a notice beside an editor without unsaved edits"_s};
        keepAPicture(u"edited"_s);
        leaveSignal(u"followed"_s);

        waitForTheDeletionNotice();
        keepAPicture(u"deleted"_s);
        leaveSignal(u"told"_s);
        click(waitShown(u"editor back"_s, u"editorBack"_s));
        waitUntil(u"editor left"_s, [] { return !findShown(u"desktopEditorView"_s); });
    }

    // The service ends the session while the user works: a folder made then
    // waits, the login page comes with its notice, and the sign-in that
    // follows sends the folder by itself.
    void signInAgainAfterARefusal()
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        waitForSyncLabel(u"synced after the sign-in"_s, u"已同步"_s);
        leaveSignal(u"ready"_s);
        waitForSignal(u"ended"_s);
        click(waitShown(u"new folder as the session ends"_s, u"treeNewFolder"_s));
        typeInto(waitShown(u"name of the folder"_s, u"renameField"_s), refusedFolder);
        click(waitShown(u"confirm the folder"_s, u"renameConfirm"_s));
        waitShown(u"the refusal's notice"_s, u"toast"_s, [](QWidget* w) {
            const auto* label = w->findChild<QLabel*>();
            return label && label->text() == u"登录已失效，请重新登录"_s;
        });
        waitShown(u"login page after the refusal"_s, u"desktopLoginPage"_s);
        QFile::remove(m_codeFile); // the first sign-in's code
        signInFromTheLoginPage();
        openTab(0, u"desktopNotesPage"_s);
        waitShown(u"the folder after signing in again"_s, u"treeFolderRow"_s, named(refusedFolder));
        waitForSyncLabel(u"sent by the sign-in's own sync"_s, u"已同步"_s);
    }

    // The other device, signed in afterwards, gets the folder with its
    // sign-in's sync.
    void signInAndFindTheRefusedFolder()
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        waitShown(u"the other device's folder in the tree"_s, u"treeFolderRow"_s, named(refusedFolder));
    }

    static void syncThroughTheRailMenu()
    {
        click(waitShown(u"rail avatar"_s, u"railAvatar"_s));
        QWidget* menu = waitShown(u"rail menu"_s, u"overlayMenu"_s);
        QTest::keyClick(menu, Qt::Key_Down); // "手动同步", the first entry
        QTest::keyClick(menu, Qt::Key_Return);
        waitUntil(u"rail menu closed"_s, [] { return !findShown(u"overlayMenu"_s); });
    }

    static void waitForEditorLoaded(QWidget* editor)
    {
        waitUntil(u"editor loaded"_s, [editor] {
            const auto spinner = editor->findChild<QWidget*>(u"editorSpinner"_s);
            return (!spinner || !spinner->isVisible()) && cardEditors(editor).size() >= 2;
        });
    }

    // The editor's visible card editors, top to bottom.
    static QList<QTextEdit*> cardEditors(QWidget* editor)
    {
        QList<QTextEdit*> cards;
        for (QTextEdit* e : editor->findChildren<QTextEdit*>())
            if (e->objectName().startsWith(u"card_editor_"_s) && e->isVisible())
                cards.append(e);
        std::sort(cards.begin(), cards.end(), [editor](QWidget* a, QWidget* b) {
            return a->mapTo(editor, QPoint()).y() < b->mapTo(editor, QPoint()).y();
        });
        return cards;
    }

    void leaveSignal(const QString& name) const
    {
        QFile f(m_signalDir + u'/' + name);
        if (!f.open(QIODevice::WriteOnly))
            throw StepFailed{u"cannot write the signal "_s + name};
    }

    void waitForSignal(const QString& name) const
    {
        // The other device's whole walk runs meanwhile.
        if (!QTest::qWaitFor([&] { return QFile::exists(m_signalDir + u'/' + name); }, 8 * stepLimitMs))
            throw StepFailed{u"no signal "_s + name};
    }

    static void waitForSyncLabel(const QString& step, const QString& label)
    {
        QString shown;
        QString hint;
        if (!QTest::qWaitFor(
                [&] {
                    const std::optional<QWidget*> indicator = findShown(u"syncIndicator"_s);
                    shown = indicator ? (*indicator)->accessibleName() : QString();
                    hint = indicator ? (*indicator)->accessibleDescription() : QString();
                    return shown == label;
                },
                stepLimitMs))
            throw StepFailed{step + u": the status bar says "_s + shown + u" ("_s + hint + u")"_s};
    }

    static void chooseInTheAccountMenu(Qt::Key toEntry)
    {
        click(waitShown(u"avatar"_s, u"railAvatar"_s));
        QWidget* menu = waitShown(u"account menu"_s, u"overlayMenu"_s);
        QTest::keyClick(menu, toEntry);
        QTest::keyClick(menu, Qt::Key_Return);
    }

    // Synced: by a manual sync when the one after a sign-in left rows unsent.
    // On an account's second device that happens under load: its plan list
    // can build the account's system plans before the sign-in's download
    // brings the first device's, and their rows wait for the next sync.
    static void syncUntilSynced(const QString& step)
    {
        constexpr int attempts = 3;
        for (int i = 0; i < attempts; ++i) {
            QWidget* indicator = waitShown(step, u"syncIndicator"_s);
            waitUntil(step, [indicator] { return indicator->accessibleName() != u"同步中…"_s; });
            if (indicator->accessibleName() == u"已同步"_s)
                return;
            click(indicator);
        }
        waitForSyncLabel(step, u"已同步"_s);
    }

    static std::function<bool(QWidget*)> named(const QString& name)
    {
        return [name](QWidget* w) { return w->accessibleName() == name; };
    }

    static void createFolderFromTheTree(const QString& name)
    {
        const QString step = u"new folder "_s + name;
        click(waitShown(step, u"treeNewFolder"_s));
        typeInto(waitShown(step, u"renameField"_s), name);
        click(waitShown(step, u"renameConfirm"_s));
        waitShown(step + u" in the tree"_s, u"treeFolderRow"_s, named(name));
    }

    static void selectInTree(const QString& name)
    {
        QWidget* row = waitShown(u"select "_s + name, u"treeFolderRow"_s, named(name));
        QTest::mouseClick(row, Qt::LeftButton, Qt::ControlModifier, row->rect().center());
        QCoreApplication::processEvents();
        waitShown(u"selection bar"_s, u"treeSelectionToolbar"_s);
    }

    static void leaveTreeSelection()
    {
        if (std::optional<QWidget*> exit = findShown(u"treeSelectionExit"_s))
            click(*exit);
        waitUntil(u"selection left"_s, [] { return !findShown(u"treeSelectionToolbar"_s); });
    }

    // The crumbs the list shows, whole and in order.
    static void waitForCrumbs(const QString& step, const QStringList& names)
    {
        QStringList shown;
        if (!QTest::qWaitFor(
                [&] {
                    QList<QWidget*> pieces;
                    for (QWidget* w : QApplication::allWidgets()) {
                        const QString n = w->objectName();
                        if ((n == u"crumb" || n == u"crumbCurrent" || n == u"crumbGap") && visibleOnScreen(w))
                            pieces << w;
                    }
                    std::sort(pieces.begin(), pieces.end(), [](QWidget* a, QWidget* b) {
                        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
                    });
                    shown.clear();
                    for (QWidget* w : pieces)
                        shown << w->property("text").toString();
                    return shown == names;
                },
                stepLimitMs))
            throw StepFailed{step + u": crumbs "_s + shown.join(u" › "_s)};
    }

    static void waitForCounts(const QString& step, int count)
    {
        const QString start = u"共 %1 项"_s.arg(count);
        waitShown(step, u"countsText"_s, [&](QWidget* w) { return w->property("text").toString().startsWith(start); });
    }

    // A document from the consent dialog whose address answers nothing: the
    // page ends in its own line, whether the web engine could start here or
    // not, and the application goes on from it.
    void document()
    {
        waitShown(u"consent"_s, u"privacyPolicyDialog"_s);
        QWidget* links = waitShown(u"document links"_s, u"privacyLinks"_s);
        // As a click on "《隐私政策》" does.
        QMetaObject::invokeMethod(links, "linkActivated", Q_ARG(QString, u"1"_s));
        waitShown(u"document page"_s, u"webViewPage"_s);
        QWidget* line = waitShown(u"the page's own failure line"_s, u"webViewError"_s);
        // A load that fails, or, where no engine may start (as root without
        // its sandbox), the page handed to the system browser.
        const QString reads = line->property("text").toString();
        if (!reads.startsWith(u"页面加载失败"_s) && !reads.startsWith(u"此页面无法在应用内显示"_s))
            throw StepFailed{u"failure line reads: "_s + reads};
        keepAPicture(u"page"_s, line);
        click(waitShown(u"document back"_s, u"webViewBack"_s));
        waitUntil(u"document page closed"_s, [] { return !findShown(u"webViewPage"_s); });
        click(waitShown(u"consent box"_s, u"privacyAgreeBox"_s));
        QWidget* agree = waitShown(u"consent button"_s, u"privacyAgree"_s);
        waitUntil(u"consent enabled"_s, [agree] { return agree->isEnabled(); });
        click(agree);
        waitShown(u"login page after the failed document"_s, u"desktopLoginPage"_s);
    }

    void second()
    {
        // A stored sign-in goes straight to the shell.
        waitUntil(u"home shell from the stored sign-in"_s, [] {
            if (findShown(u"desktopLoginPage"_s))
                throw StepFailed{u"the login page was shown"_s};
            return homePage() != nullptr;
        });
        openTab(0, u"desktopNotesPage"_s);
        waitShown(u"the note is listed after the restart"_s, u"noteCard"_s, named(questionText));
    }

    static void writeNote(const QString& question, const QString& answer, bool withPlan)
    {
        QWidget* editor = typeNewNote(question, answer);
        if (withPlan)
            choosePlan(editor);
        click(waitShown(u"done button"_s, u"editorDone"_s));
        waitUntil(u"editor closed"_s, [] { return !findShown(u"desktopEditorView"_s); });
        waitShown(u"the new note in the list: "_s + question, u"noteCard"_s, named(question));
    }

    // A new question-and-answer note typed and left open: the editor.
    static QWidget* typeNewNote(const QString& question, const QString& answer)
    {
        QTest::keyClick(homePage(), Qt::Key_N, Qt::ControlModifier);
        waitShown(u"note type dialog"_s, u"noteTypeDialog"_s);
        click(waitShown(u"question-and-answer type"_s, u"noteTypeOption"_s,
                        [](QWidget* w) { return w->property("noteType").toInt() == 0; }));
        QWidget* editor = waitShown(u"note editor"_s, u"desktopEditorView"_s);
        waitUntil(u"editor loaded"_s, [editor] {
            const auto spinner = editor->findChild<QWidget*>(u"editorSpinner"_s);
            return !spinner || !spinner->isVisible();
        });
        QList<QTextEdit*> cards;
        waitUntil(u"two card editors"_s, [&] {
            cards.clear();
            for (QTextEdit* e : editor->findChildren<QTextEdit*>()) {
                if (e->objectName().startsWith(u"card_editor_"_s) && e->isVisible())
                    cards.append(e);
            }
            return cards.size() >= 2;
        });
        std::sort(cards.begin(), cards.end(), [editor](QWidget* a, QWidget* b) {
            return a->mapTo(editor, QPoint()).y() < b->mapTo(editor, QPoint()).y();
        });
        // A new note takes typing at once: the question card has the keyboard
        // without a click into it.
        waitUntil(u"the question card has the keyboard"_s, [&] { return QApplication::focusWidget() == cards[0]; });
        QTest::keyClicks(QApplication::focusWidget(), question);
        typeInto(cards[1], answer);
        return editor;
    }

    // The editor left with a note typed in it: by a sign-out through the
    // avatar menu, by a sign-in the service refuses (the test makes it
    // refuse), and by the close of the window that ends every phase. Each
    // note is listed after the way back in.
    void exits()
    {
        signIn();
        openTab(0, u"desktopNotesPage"_s);
        waitForSyncLabel(u"synced after the sign-in"_s, u"已同步"_s);
        typeNewNote(signedOutNote, u"Kept through the sign-out"_s);
        keepAPicture(u"before-the-sign-out"_s);
        // Up from no entry wraps to the last one, "退出登录".
        chooseInTheAccountMenu(Qt::Key_Up);
        waitShown(u"login page after the sign-out"_s, u"desktopLoginPage"_s);
        signInAgainAndFind(signedOutNote, u"sign-out"_s);

        typeNewNote(refusedNote, u"Kept through the refusal"_s);
        leaveSignal(u"typed"_s);
        waitForSignal(u"refusing"_s);
        // Down from no entry stops at the first one to choose, "手动同步".
        chooseInTheAccountMenu(Qt::Key_Down);
        waitShown(u"login page after the refusal"_s, u"desktopLoginPage"_s);
        leaveSignal(u"refused"_s);
        waitForSignal(u"accepting"_s);
        // Synced: the refused note goes to the service after this sign-in.
        signInAgainAndFind(refusedNote, u"refusal"_s);

        typeNewNote(closedNote, u"Kept through the close"_s);
    }

    // Signed in again after a way out: the note typed before it is listed.
    void signInAgainAndFind(const QString& note, const QString& way) const
    {
        signInFromTheLoginPage();
        openTab(0, u"desktopNotesPage"_s);
        waitShown(u"the note typed before the "_s + way, u"noteCard"_s, named(note));
        keepAPicture(u"after-the-"_s + way);
        syncUntilSynced(u"synced after the "_s + way);
    }

    // An FSRS-7 plan, whose gradings are logged for training.
    static void choosePlan(QWidget* editor)
    {
        click(waitShown(u"plan button"_s, u"editorPlan"_s, [editor](QWidget* w) { return editor->isAncestorOf(w); }));
        waitShown(u"plan picker"_s, u"reviewPlanPicker"_s);
        click(waitShown(u"FSRS-7 plan card"_s, u"pickerPlanCard"_s, [](QWidget* w) {
            return w->property("planId").toString().endsWith(u"_plan_fsrs7_default"_s);
        }));
        click(waitShown(u"plan confirm"_s, u"pickerConfirm"_s));
        waitUntil(u"picker closed"_s, [] { return !findShown(u"reviewPlanPicker"_s); });
    }

    static void reviewNote()
    {
        openTab(1, u"desktopReviewPage"_s);
        QWidget* sky = waitShown(u"sky"_s, u"reviewSky"_s);
        QRectF toggle;
        QMetaObject::invokeMethod(sky, "toggleButtonRect", Q_RETURN_ARG(QRectF, toggle), Q_ARG(bool, true));
        click(sky, toggle.center().toPoint());
        waitShown(u"review list"_s, u"reviewList"_s);
        QWidget* card = waitShown(u"the note due in the list"_s, u"reviewListCard"_s, [](QWidget* w) {
            const auto* title = w->findChild<QWidget*>(u"cardTitle"_s);
            return title && title->property("text").toString() == questionText;
        });
        QWidget* start = card->findChild<QWidget*>(u"gradientButton"_s);
        if (!start)
            throw StepFailed{u"the due card has no review button"_s};
        click(start);
        waitShown(u"review modal"_s, u"reviewModal"_s);
        // Reveal with the space bar, as the hint says.
        QWidget* page = waitShown(u"review page"_s, u"desktopReviewPage"_s);
        QTest::keyClick(page, Qt::Key_Space);
        QWidget* good = waitShown(u"Good grade"_s, u"rateButton"_s,
                                  [](QWidget* w) { return w->property("gradeValue").toInt() == 3 && w->isEnabled(); });
        click(good);
        waitShown(u"review finished"_s, u"doneBanner"_s);
    }

    // Quits as a user does: the close button of the window's own title bar.
    static void quitThroughTheTitleBar()
    {
        QWidget* bar = findShown(u"desktopTitleBar"_s).value_or(nullptr);
        QWidget* close = bar ? bar->findChild<QWidget*>(u"closeButton"_s) : nullptr;
        if (!close) {
            std::fprintf(stderr, "walk: no close button in the title bar\n");
            QCoreApplication::exit(3);
            return;
        }
        click(close);
    }

    // The window as the phase left it, for a person to look at:
    // BW_WALK_PICTURES names the folder. The window is the home page's, or
    // the one shown holds when there is no home page yet.
    void keepAPicture(const QString& step = {}, const QWidget* shown = nullptr) const
    {
        const QString folder = qEnvironmentVariable("BW_WALK_PICTURES");
        const QString name = step.isEmpty() ? m_phase : m_phase + u'-' + step;
        if (!shown)
            shown = homePage();
        if (shown && !folder.isEmpty())
            shown->window()->grab().save(folder + u'/' + name + u".png"_s);
    }

    static void dumpShown()
    {
        for (QWidget* w : QApplication::allWidgets()) {
            if (!w->objectName().isEmpty() && visibleOnScreen(w))
                std::fprintf(stderr, "  shown: %s (%s)\n", qPrintable(w->objectName()), w->metaObject()->className());
        }
    }

    QString m_phase;
    QString m_codeFile;
    QString m_signalDir;
    QWidget* m_frontWindow = nullptr;
    bool m_passed = false;
    bool m_endedByThePhase = false; // the phase itself ends the application
};

// Whether any window was ever shown.
class ShownWatch final : public QObject
{
public:
    [[nodiscard]] bool anyShown() const { return m_shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            m_shown = true;
        return false;
    }

private:
    bool m_shown = false;
};

} // namespace

int main(int argc, char** argv)
{
    using namespace bw::host;
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addOptions(
        {{u"bundle"_s, u"bundle folder"_s, u"dir"_s},
         {u"phase"_s,
          u"first, second, document, folders, made, follow, front, already-running, exits, edit-lead, edit-follow, refused, after-refused, sigterm, after-sigterm, deleted-lead or deleted-close"_s,
          u"phase"_s},
         {u"code-file"_s, u"file the SMS code is written to"_s, u"file"_s},
         {u"signal-dir"_s, u"folder two devices' walks signal each other in"_s, u"dir"_s}});
    parser.process(app);

    // A start on the folder of a running one: it must end by itself with
    // nothing shown.
    ShownWatch shown;
    const bool alreadyRunning = parser.value(u"phase"_s) == u"already-running";
    if (alreadyRunning)
        app.installEventFilter(&shown);

    EngineProject project = buildEngineProject(parser.value(u"bundle"_s).toStdU16String(), u'/');
    EngineWindow window(project);
    if (!window.open(QString::fromUtf8(windowTitle.data(), qsizetype(windowTitle.size())), logicalWindowRect))
        return exitCodeWindowFailed;
    window.setExitOnClose(true);

    if (alreadyRunning) {
        QTimer::singleShot(stepLimitMs, &app, [] {
            std::fprintf(stderr, "walk already-running: the application did not end by itself\n");
            QCoreApplication::exit(4);
        });
        const int code = app.exec();
        if (shown.anyShown())
            std::fprintf(stderr, "walk already-running: a window was shown\n");
        return code == 0 && !shown.anyShown() ? 0 : (code == 0 ? 1 : code);
    }

    Walk walk(parser.value(u"phase"_s), parser.value(u"code-file"_s), parser.value(u"signal-dir"_s));
    QTimer::singleShot(0, &app, [&walk] { walk.run(); });
    const int code = app.exec();
    return code == 0 && walk.passed() ? 0 : (code == 0 ? 1 : code);
}
