#pragma once
// Dialogs for tests: records every box shown and every dialog requested, and
// answers from a script instead of asking anyone.
//
// Each kind of request has its own queue of answers, taken in order. When a
// queue is empty the answer is the one a user gives by closing the window:
// a box answers its escape button (Cancel when it has one, No for Yes/No, Ok
// for OK alone) and a file or folder dialog is cancelled. An answer that is
// not a button of the box it meets is a mistake in the script: the box
// answers its escape button instead and the mistake is kept in
// scriptErrors(). Optional hooks run while a box or dialog is "open", so a
// test can act as if the user did something meanwhile; a box or dialog
// closed by closeOpenDialogs() from within its hook answers as a user
// closing its window would, whatever the script said, and is recorded with
// that answer.

#include "platform/Dialogs.h"

#include <deque>
#include <functional>

namespace cadenzo::platform {

struct ShownBox {
    QWidget* owner = nullptr;
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    DialogButton answer = DialogButton::Ok;
};

enum class DialogKind { OpenFiles, SaveFile, ChooseFolder };

struct DialogRecord {
    DialogKind kind = DialogKind::OpenFiles;
    QWidget* owner = nullptr;
    std::string caption; // the prompt for a folder dialog
    std::string filter;
    std::string folder;
    bool multiSelect = false;
    std::string defaultSuffix;
    bool confirmOverwrite = false;
    std::vector<std::string> answer; // empty: cancelled
};

class ScriptedDialogs final : public Dialogs {
public:
    using Dialogs::messageBox;

    DialogButton messageBox(QWidget* owner, const MessageBoxRequest& request) override;
    std::vector<std::string> openFiles(QWidget* owner, const OpenFilesRequest& request) override;
    std::optional<std::string> saveFile(QWidget* owner, const SaveFileRequest& request) override;
    std::optional<std::string> chooseFolder(QWidget* owner,
                                            const ChooseFolderRequest& request) override;
    void closeOpenDialogs() override;

    // Script: the answers to give, per kind, in order.
    void answerBox(DialogButton button) { boxAnswers_.push_back(button); }
    void answerOpenFiles(std::vector<std::string> files) {
        openAnswers_.push_back(std::move(files));
    }
    // `filter`: the index of the filter pair the user selected.
    void answerSaveFile(std::optional<std::string> file, int filter = 0) {
        saveAnswers_.push_back(std::move(file));
        saveFilterAnswers_.push_back(filter);
    }
    void answerChooseFolder(std::optional<std::string> folder) {
        folderAnswers_.push_back(std::move(folder));
    }

    // Runs when a box is shown, after it was recorded and before it answers.
    void onBox(std::function<void(const ShownBox&)> hook) { boxHook_ = std::move(hook); }
    // Runs when a file or folder dialog is requested, before it answers.
    void onDialog(std::function<void(const DialogRecord&)> hook) { dialogHook_ = std::move(hook); }

    const std::vector<ShownBox>& boxes() const { return boxes_; }
    const std::vector<DialogRecord>& dialogs() const { return dialogs_; }
    const std::vector<std::string>& scriptErrors() const { return scriptErrors_; }
    // Answers scripted but not used yet, of every kind together.
    size_t unusedAnswers() const {
        return boxAnswers_.size() + openAnswers_.size() + saveAnswers_.size() +
               folderAnswers_.size();
    }

    // Forgets what was recorded and what was scripted.
    void clear();

private:
    DialogRecord& record(DialogKind kind, QWidget* owner);
    // Runs `hook` as the box or dialog's open time; true when it was closed
    // meanwhile.
    template <typename Hook, typename Shown> bool runOpen(const Hook& hook, const Shown& shown);

    std::vector<bool*> openClosed_; // one flag per box or dialog open, innermost last

    std::deque<DialogButton> boxAnswers_;
    std::deque<std::vector<std::string>> openAnswers_;
    std::deque<std::optional<std::string>> saveAnswers_;
    std::deque<int> saveFilterAnswers_;
    std::deque<std::optional<std::string>> folderAnswers_;
    std::function<void(const ShownBox&)> boxHook_;
    std::function<void(const DialogRecord&)> dialogHook_;
    std::vector<ShownBox> boxes_;
    std::vector<DialogRecord> dialogs_;
    std::vector<std::string> scriptErrors_;
};

} // namespace cadenzo::platform
