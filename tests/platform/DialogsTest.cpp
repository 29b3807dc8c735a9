/*
 * Checks two implementations of one dialog interface: ScriptedDialogs, which answers from queued
 * replies and records what was asked, and QtDialogs, which shows real Qt windows. The scripted
 * tests queue their answers, call the dialog methods, then read the records back. The Qt tests arm
 * whenModalShown before the call that shows a window, because that call blocks until the window
 * closes and only a timer served by its nested event loop can act meanwhile. For both,
 * closeOpenDialogs() called during a wait must make the blocked call return its escape answer.
 * Between the two groups, ScopedDialogs is shown to replace the current dialogs() object for a
 * scope and put the previous one back.
 */
#include "platform/Dialogs.h"

#include "QtTestSupport.h"
#include "platform/PendingMessages.h"
#include "platform/QtDialogs.h"
#include "platform/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace cadenzo::platform {
namespace {

using cadenzo::testing::waitUntil;

TEST(ScriptedDialogs, AnswersBoxesFromTheScriptThenWithTheEscapeButton) {
    struct Case {
        MessageButtons buttons;
        std::optional<DialogButton> scripted;
        DialogButton expected;
        bool scriptError;
    };
    // The first four cases queue nothing and so give the escape button: Cancel where the box has
    // one, No for YesNo, and Ok when it is the only button.
    const Case cases[] = {
        {MessageButtons::Ok, std::nullopt, DialogButton::Ok, false},
        {MessageButtons::OkCancel, std::nullopt, DialogButton::Cancel, false},
        {MessageButtons::YesNo, std::nullopt, DialogButton::No, false},
        {MessageButtons::YesNoCancel, std::nullopt, DialogButton::Cancel, false},
        {MessageButtons::OkCancel, DialogButton::Ok, DialogButton::Ok, false},
        {MessageButtons::YesNo, DialogButton::Yes, DialogButton::Yes, false},
        {MessageButtons::YesNoCancel, DialogButton::No, DialogButton::No, false},
        // A button the box does not have: the script is wrong, the box escapes.
        {MessageButtons::YesNo, DialogButton::Ok, DialogButton::No, true},
        {MessageButtons::Ok, DialogButton::Yes, DialogButton::Ok, true},
    };
    for (const Case& c : cases) {
        ScriptedDialogs scripted;
        if (c.scripted) {
            scripted.answerBox(*c.scripted);
        }
        QWidget owner;
        const DialogButton answer = scripted.messageBox(
            &owner, "first line\r\nsecond line", "Caption", MessageIcon::Question, c.buttons);
        EXPECT_EQ(answer, c.expected);
        // An ASSERT, because the next line takes a reference to element 0 and must not be reached
        // with an empty vector.
        ASSERT_EQ(scripted.boxes().size(), 1u);
        const ShownBox& box = scripted.boxes()[0];
        EXPECT_EQ(box.owner, &owner);
        EXPECT_EQ(box.caption, "Caption");
        EXPECT_EQ(box.text, "first line\r\nsecond line") << "recorded exactly as given";
        EXPECT_EQ(box.icon, MessageIcon::Question);
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_EQ(box.answer, c.expected);
        // Running out of answers is not a script error; only a queued button that the box lacks
        // is.
        EXPECT_EQ(scripted.scriptErrors().empty(), !c.scriptError);
        // A rejected answer is used up too: Ok queued for a YesNo box gives No and leaves nothing
        // in the queue for a later box.
        EXPECT_EQ(scripted.unusedAnswers(), 0u);
    }
}

TEST(ScriptedDialogs, AnswersAreTakenInOrderAndPerKind) {
    ScriptedDialogs scripted;
    scripted.answerBox(DialogButton::Yes);
    scripted.answerBox(DialogButton::No);
    scripted.answerOpenFiles({"/music/a.mp3", "/music/b.ogg"});
    scripted.answerSaveFile(std::string("/music/list.lst"));
    scripted.answerChooseFolder(std::string("/music"));

    // Dialogs asked in another order than scripted still get their own kind.
    EXPECT_EQ(scripted.chooseFolder(nullptr, {"Pick a folder", "/home"}), "/music");
    // Gets the first queued box answer although a folder dialog came before it; the file dialog
    // that follows does not disturb the second one either.
    EXPECT_EQ(scripted.messageBox(nullptr, "q1", "c", MessageIcon::Question, MessageButtons::YesNo),
              DialogButton::Yes);
    EXPECT_EQ(scripted.openFiles(nullptr, {"", "Audio|*.mp3;*.ogg", "", true}),
              (std::vector<std::string>{"/music/a.mp3", "/music/b.ogg"}));
    EXPECT_EQ(scripted.messageBox(nullptr, "q2", "c", MessageIcon::Question, MessageButtons::YesNo),
              DialogButton::No);
    EXPECT_EQ(scripted.saveFile(nullptr, {"", "Lists|*.lst", "", "", false}), "/music/list.lst");
    EXPECT_EQ(scripted.unusedAnswers(), 0u);

    // The script is used up: every dialog is cancelled.
    EXPECT_TRUE(scripted.openFiles(nullptr, {}).empty());
    EXPECT_FALSE(scripted.saveFile(nullptr, {}).has_value());
    EXPECT_FALSE(scripted.chooseFolder(nullptr, {}).has_value());

    const std::vector<DialogRecord>& records = scripted.dialogs();
    // Three answered dialogs and three cancelled ones. Message boxes are kept apart in boxes(), so
    // record 1 is the openFiles call even though a box was asked before it.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].kind, DialogKind::ChooseFolder);
    EXPECT_EQ(records[0].caption, "Pick a folder");
    EXPECT_EQ(records[0].folder, "/home");
    EXPECT_EQ(records[1].kind, DialogKind::OpenFiles);
    EXPECT_EQ(records[1].filter, "Audio|*.mp3;*.ogg");
    EXPECT_TRUE(records[1].multiSelect);
    // The record holds the reply as a list of paths for each kind of dialog: two here, one for the
    // save dialog below, and none for a cancelled one.
    EXPECT_EQ(records[1].answer.size(), 2u);
    EXPECT_EQ(records[2].kind, DialogKind::SaveFile);
    EXPECT_EQ(records[2].filter, "Lists|*.lst");
    EXPECT_FALSE(records[2].confirmOverwrite);
    EXPECT_EQ(records[2].answer, std::vector<std::string>{"/music/list.lst"});
    // Record 3 is the first call made after the script ran out.
    EXPECT_TRUE(records[3].answer.empty());
    ASSERT_EQ(scripted.boxes().size(), 2u);
    EXPECT_EQ(scripted.boxes()[1].text, "q2");
    EXPECT_TRUE(scripted.scriptErrors().empty());
}

// The whole answer is refused, not cut down to its first path: the caller sees an empty list, just
// as for a cancelled dialog, and only scriptErrors() tells the two apart.
TEST(ScriptedDialogs, SeveralFilesForAOneFileDialogAreAScriptError) {
    ScriptedDialogs scripted;
    scripted.answerOpenFiles({"/a.lst", "/b.lst"});
    OpenFilesRequest request;
    request.multiSelect = false;
    EXPECT_TRUE(scripted.openFiles(nullptr, request).empty());
    EXPECT_EQ(scripted.scriptErrors().size(), 1u);
}

TEST(ScriptedDialogs, HooksRunWhileTheBoxIsOpenAndMayShowMoreBoxes) {
    ScriptedDialogs scripted;
    std::vector<std::string> seen;
    // The hook is also called for the boxes it shows itself. The caption test is what ends the
    // recursion: an "inner" box is noted but opens nothing more.
    scripted.onBox([&](const ShownBox& box) {
        seen.push_back(box.caption);
        if (box.caption == "outer") {
            // Enough nested boxes to move the record storage meanwhile.
            for (int i = 0; i < 20; ++i) {
                scripted.messageBox(nullptr, "inner", "inner", MessageIcon::None,
                                    MessageButtons::Ok);
            }
        }
    });
    scripted.messageBox(nullptr, "outer", "outer", MessageIcon::None, MessageButtons::Ok);
    // One outer box plus the 20 shown from its hook.
    EXPECT_EQ(seen.size(), 21u);
    EXPECT_EQ(seen.front(), "outer");
    // The outer box comes first in the records although its call returns last, so a box is
    // recorded when it opens, not when it is answered.
    EXPECT_EQ(scripted.boxes().front().caption, "outer");

    bool dialogHookRan = false;
    scripted.onDialog(
        [&](const DialogRecord& record) { dialogHookRan = record.kind == DialogKind::SaveFile; });
    scripted.saveFile(nullptr, {});
    EXPECT_TRUE(dialogHookRan);
}

// A box or dialog closed from within (the program ending meanwhile) answers
// as a user closing its window would, whatever the script said, and is
// recorded with that answer; while open it counts as a wait.
TEST(ScriptedDialogs, OnesClosedWhileOpenAnswerWithTheirEscape) {
    ScriptedDialogs scripted;
    bool boxWasAWait = false;
    scripted.onBox([&](const ShownBox&) {
        // Read inside the hook, since the wait lasts only while the box is open; after messageBox
        // returns, insideWait() must be false again.
        boxWasAWait = insideWait();
        scripted.closeOpenDialogs();
    });
    scripted.onDialog([&](const DialogRecord&) { scripted.closeOpenDialogs(); });
    // The queued answers differ from the escape answers (Yes against No, Ok against Cancel), so a
    // box that ignored the closing would fail the checks below.
    scripted.answerBox(DialogButton::Yes);
    scripted.answerBox(DialogButton::Ok);
    scripted.answerOpenFiles({"/a.mp3"});
    scripted.answerSaveFile("/b.lst");
    scripted.answerChooseFolder("/music");

    EXPECT_EQ(scripted.messageBox(nullptr, "sure?", "Confirm", MessageIcon::Question,
                                  MessageButtons::YesNo),
              DialogButton::No);
    EXPECT_TRUE(boxWasAWait);
    EXPECT_FALSE(insideWait());
    EXPECT_EQ(scripted.messageBox(nullptr, "replace?", "Warning", MessageIcon::Warning,
                                  MessageButtons::OkCancel),
              DialogButton::Cancel);
    EXPECT_TRUE(scripted.openFiles(nullptr, {}).empty());
    EXPECT_FALSE(scripted.saveFile(nullptr, {}).has_value());
    EXPECT_FALSE(scripted.chooseFolder(nullptr, {}).has_value());
    ASSERT_EQ(scripted.boxes().size(), 2u);
    EXPECT_EQ(scripted.boxes()[0].answer, DialogButton::No);
    EXPECT_EQ(scripted.boxes()[1].answer, DialogButton::Cancel);
    for (const DialogRecord& record : scripted.dialogs()) {
        // The paths queued above must not show up here: a dialog closed from within is recorded
        // like a cancelled one.
        EXPECT_TRUE(record.answer.empty());
    }

    // Once closed, later boxes answer from the script again.
    scripted.onBox(nullptr);
    // The box hook had to be removed first, as it would close this box as well and turn the answer
    // into No.
    scripted.answerBox(DialogButton::Yes);
    EXPECT_EQ(scripted.messageBox(nullptr, "again?", "Confirm", MessageIcon::Question,
                                  MessageButtons::YesNo),
              DialogButton::Yes);
}

TEST(CurrentDialogs, DefaultsToQtAndCanBeSwappedForAScope) {
    // A dynamic_cast of a pointer gives null for another type, so this holds only if the current
    // object really is a QtDialogs.
    EXPECT_NE(dynamic_cast<QtDialogs*>(&dialogs()), nullptr);
    ScriptedDialogs scripted;
    {
        ScopedDialogs scope(scripted);
        EXPECT_EQ(&dialogs(), &scripted);
        dialogs().messageBox(nullptr, "deep inside", "Error", MessageIcon::Error,
                             MessageButtons::Ok);
        // Declared outside the block of its scope object, so that it outlives the time it is
        // installed as the current dialogs.
        ScriptedDialogs inner;
        {
            ScopedDialogs innerScope(inner);
            EXPECT_EQ(&dialogs(), &inner);
        }
        // Leaving the inner scope brings back the dialogs that were current before it, not the Qt
        // default.
        EXPECT_EQ(&dialogs(), &scripted);
    }
    EXPECT_NE(dynamic_cast<QtDialogs*>(&dialogs()), nullptr);
    ASSERT_EQ(scripted.boxes().size(), 1u);
    EXPECT_EQ(scripted.boxes()[0].text, "deep inside");
}

TEST(QtDialogs, FileFilterBecomesQtsForm) {
    struct Case {
        const char* given;
        const char* expected;
    };
    // Input alternates descriptions and patterns, split by "|". Each pair becomes "description
    // (patterns)", with spaces for the semicolons and ";;" between pairs. A description without
    // patterns is dropped. In the last case " *.a ; ;*.b" splits into three pieces; the blank one
    // is dropped and the others are trimmed, giving "*.a *.b".
    const Case cases[] = {
        {"所有音频格式(mp1,mp2,mp3,ogg,wav,wma)|*.mp1;*.mp2;*.mp3;*.ogg;*.wav;*.wma|"
         "Mp3音频文件(mp1,mp2,mp3)|*.mp1;*.mp2;*.mp3|OGG Vobis(ogg)|*.ogg|"
         "Wave音频文件(wav)|*.wav|Windows Media Audio(wma)|*.wma",
         "所有音频格式(mp1,mp2,mp3,ogg,wav,wma) (*.mp1 *.mp2 *.mp3 *.ogg *.wav *.wma);;"
         "Mp3音频文件(mp1,mp2,mp3) (*.mp1 *.mp2 *.mp3);;OGG Vobis(ogg) (*.ogg);;"
         "Wave音频文件(wav) (*.wav);;Windows Media Audio(wma) (*.wma)"},
        {"播放列表（.lst）|*.lst", "播放列表（.lst） (*.lst)"},
        {"", ""},
        {"Lonely description", ""},
        {"Empty patterns||Lists|*.lst", "Lists (*.lst)"},
        {"Spaced| *.a ; ;*.b", "Spaced (*.a *.b)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qtFileFilter(c.given).toStdString(), c.expected) << c.given;
    }
}

// Runs `act` on the first modal widget of type T once it is shown. A modal
// widget that never turns up, or is of another type, is closed at the
// deadline so the test fails instead of hanging; so is one that `act` left
// open.
template <typename T> void whenModalShown(std::function<void(T*)> act) {
    auto* poll = new QTimer(qApp);
    const auto deadline = std::chrono::steady_clock::now() + cadenzo::testing::kGenerousDeadline;
    // Captured by value because whenModalShown returns before the timer first fires. What `act`
    // itself captures by reference belongs to the test, which stays blocked in the dialog call
    // meanwhile.
    QObject::connect(poll, &QTimer::timeout, [poll, act, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        // The cast gives null both when no modal window is up yet and when it is of another type,
        // so either case keeps polling until the deadline.
        if (auto* widget = qobject_cast<T*>(modal)) {
            // Stopped before `act` runs: `act` may show another modal window with its own event
            // loop, where a running timer would fire again and call `act` a second time.
            poll->stop();
            poll->deleteLater();
            // The pointer turns null when the widget is destroyed, which has normally happened
            // long before the check below runs.
            QPointer<QWidget> shown(widget);
            act(widget);
            QTimer::singleShot(cadenzo::testing::kGenerousDeadline, qApp, [shown] {
                if (shown != nullptr && shown->isVisible()) {
                    ADD_FAILURE() << "the modal window stayed open";
                    shown->close();
                }
            });
        } else if (std::chrono::steady_clock::now() > deadline) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "the expected modal window was not shown";
            // If a window of another type is up, the test is still blocked in the call that showed
            // it; closing it lets that call return.
            if (modal != nullptr) {
                modal->close();
            }
        }
    });
    poll->start(5);
}

TEST(QtDialogs, MessageBoxShowsTheRequestAndReturnsTheButtonPressed) {
    struct Case {
        MessageButtons buttons;
        MessageIcon icon;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButton press; // NoButton: close the box instead
        DialogButton expected;
    };
    const Case cases[] = {
        {MessageButtons::YesNo, MessageIcon::Question, QMessageBox::Question, QMessageBox::Yes,
         DialogButton::Yes},
        {MessageButtons::OkCancel, MessageIcon::Error, QMessageBox::Critical, QMessageBox::Ok,
         DialogButton::Ok},
        {MessageButtons::YesNoCancel, MessageIcon::Warning, QMessageBox::Warning,
         QMessageBox::NoButton, DialogButton::Cancel},
        {MessageButtons::Ok, MessageIcon::None, QMessageBox::NoIcon, QMessageBox::NoButton,
         DialogButton::Ok},
    };
    QtDialogs qt;
    for (const Case& c : cases) {
        // Copied out of the box while it is shown and compared after messageBox returns, when the
        // box can no longer be asked.
        QString shownTitle;
        QString shownText;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons shownButtons;
        whenModalShown<QMessageBox>([&](QMessageBox* box) {
            shownTitle = box->windowTitle();
            shownText = box->text();
            shownIcon = box->icon();
            shownButtons = box->standardButtons();
            if (c.press == QMessageBox::NoButton) {
                // With no button pressed, the answer is the escape one: Cancel for YesNoCancel,
                // and Ok for a box that has only Ok.
                box->reject();
            } else {
                box->button(c.press)->click();
            }
        });
        const DialogButton answer =
            qt.messageBox(nullptr, "This folder already contains a file named\r[a.lst]\r\nReplace?",
                          "Warning", c.icon, c.buttons);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(shownTitle.toStdString(), "Warning");
        // Both a lone "\r" and a "\r\n" pair become a single "\n", so the pair does not leave an
        // empty line.
        EXPECT_EQ(shownText.toStdString(),
                  "This folder already contains a file named\n[a.lst]\nReplace?");
        EXPECT_EQ(shownIcon, c.qtIcon);
        for (DialogButton b :
             {DialogButton::Ok, DialogButton::Cancel, DialogButton::Yes, DialogButton::No}) {
            const QMessageBox::StandardButton qtButton = b == DialogButton::Ok ? QMessageBox::Ok
                                                         : b == DialogButton::Cancel
                                                             ? QMessageBox::Cancel
                                                         : b == DialogButton::Yes ? QMessageBox::Yes
                                                                                  : QMessageBox::No;
            // Goes through all four buttons, so one too many fails the test as well as one
            // missing.
            EXPECT_EQ(shownButtons.testFlag(qtButton), hasButton(c.buttons, b));
        }
    }
}

TEST(QtDialogs, SaveDialogDoesNotAskAboutReplacingAndReturnsTheChoice) {
    QtDialogs qt;
    // Starts as the value the test rejects, so the check also fails if the callback never ran.
    bool asksToReplace = true;
    QStringList filters;
    whenModalShown<QFileDialog>([&](QFileDialog* dialog) {
        asksToReplace = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        filters = dialog->nameFilters();
        dialog->selectFile("/tmp/cadenzo-save-test.lst");
        // Called by name through the meta-object because accept() is protected in QFileDialog. The
        // direct connection runs it at once, before the callback returns.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    SaveFileRequest request;
    request.filter = "播放列表（.lst）|*.lst";
    const std::optional<std::string> chosen = qt.saveFile(nullptr, request);
    EXPECT_FALSE(asksToReplace);
    EXPECT_EQ(filters, QStringList{"播放列表（.lst） (*.lst)"});
    EXPECT_EQ(chosen, "/tmp/cadenzo-save-test.lst");

    whenModalShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_FALSE(qt.saveFile(nullptr, request).has_value());
}

TEST(QtDialogs, SaveDialogTellsWhichFilterWasSelected) {
    QtDialogs qt;
    for (const int selected : {1, 0}) {
        whenModalShown<QFileDialog>([selected](QFileDialog* dialog) {
            // The index counts the pairs in the request's filter string: 0 is Lists, 1 is M3U8.
            dialog->selectNameFilter(dialog->nameFilters().at(selected));
            // The dialog leaves the name field as it is while the field has
            // the focus, which it gets at a moment of its own.
            if (QWidget* focused = dialog->focusWidget()) {
                focused->clearFocus();
            }
            dialog->selectFile("/tmp/cadenzo-save-test");
            QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        });
        // No valid index, so a saveFile that never writes through selectedFilter is noticed.
        int chosen = -1;
        SaveFileRequest request;
        request.filter = "Lists|*.lst|M3U8|*.m3u8";
        request.selectedFilter = &chosen;
        ASSERT_TRUE(qt.saveFile(nullptr, request).has_value());
        EXPECT_EQ(chosen, selected);
    }
}

// The program ending while a box or a file dialog is open closes it as its
// escape button would: the call that showed it returns, and nobody is waited
// for. Nested ones close too, innermost first.
TEST(QtDialogs, OpenOnesCloseAsTheirEscapeButtonWhenAskedTo) {
    QtDialogs qt;
    bool boxWasAWait = false;
    // The callback runs inside the messageBox call it closes, so insideWait() is read before the
    // closing.
    whenModalShown<QMessageBox>([&](QMessageBox*) {
        boxWasAWait = insideWait();
        qt.closeOpenDialogs();
    });
    EXPECT_EQ(
        qt.messageBox(nullptr, "Delete?", "Confirm", MessageIcon::Question, MessageButtons::YesNo),
        DialogButton::No);
    EXPECT_TRUE(boxWasAWait);
    EXPECT_FALSE(insideWait());

    whenModalShown<QFileDialog>([&](QFileDialog*) { qt.closeOpenDialogs(); });
    EXPECT_TRUE(qt.openFiles(nullptr, {}).empty());
    whenModalShown<QFileDialog>([&](QFileDialog*) { qt.closeOpenDialogs(); });
    EXPECT_FALSE(qt.chooseFolder(nullptr, {}).has_value());

    // A box shown while a dialog is open: both go.
    std::optional<DialogButton> innerAnswer;
    // The first callback runs inside saveFile and itself blocks in messageBox, so the second one
    // must be armed before that call. One closeOpenDialogs() then ends both: messageBox returns
    // Cancel first, the outer callback finishes, and saveFile returns without a path.
    whenModalShown<QFileDialog>([&](QFileDialog*) {
        whenModalShown<QMessageBox>([&](QMessageBox*) { qt.closeOpenDialogs(); });
        innerAnswer = qt.messageBox(nullptr, "Replace?", "Warning", MessageIcon::Warning,
                                    MessageButtons::OkCancel);
    });
    EXPECT_FALSE(qt.saveFile(nullptr, {}).has_value());
    // Also shows that the inner box was reached, since the optional would otherwise still be
    // empty.
    EXPECT_EQ(innerAnswer, DialogButton::Cancel);
}

} // namespace
} // namespace cadenzo::platform
