/*
 * Answers dialog requests from queues of prepared replies and keeps a record of each request. A
 * request takes its answer from the queue, stores the record, then runs the hook through
 * runOpen(), which stands for the time the dialog is on screen. If closeOpenDialogs() was called
 * meanwhile, both the answer and the stored record are changed to a dismissal. As a hook may open
 * further dialogs, records are found again by index afterwards.
 */
#include "platform/ScriptedDialogs.h"

#include "platform/PendingMessages.h"

namespace cadenzo::platform {
namespace {

// When T is itself an optional, the result has two levels: the outer one is empty when nothing was
// scripted, the inner one when a cancel was scripted.
template <typename T> std::optional<T> takeFront(std::deque<T>& queue) {
    if (queue.empty()) {
        return std::nullopt;
    }
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

} // namespace

// The flag lives in this frame and openClosed_ holds its address only while the hook runs. Nested
// calls push and pop in stack order, so pop_back() removes this call's own. The WaitScope makes a
// quit requested in the hook wait, as it does with a real dialog. Without a hook there is no open
// time, so nothing can close the dialog.
template <typename Hook, typename Shown>
bool ScriptedDialogs::runOpen(const Hook& hook, const Shown& shown) {
    if (!hook) {
        return false;
    }
    const WaitScope wait;
    bool closed = false;
    openClosed_.push_back(&closed);
    hook(shown);
    openClosed_.pop_back();
    return closed;
}

void ScriptedDialogs::closeOpenDialogs() {
    // Only marks the dialogs; each runOpen() sees its flag when its hook returns.
    for (bool* closed : openClosed_) {
        *closed = true;
    }
}

DialogButton ScriptedDialogs::messageBox(QWidget* owner, const MessageBoxRequest& request) {
    DialogButton answer = escapeButton(request.buttons);
    // The scripted answer is used up even when it does not fit the box, so later answers still
    // meet the boxes they were meant for.
    if (std::optional<DialogButton> scripted = takeFront(boxAnswers_)) {
        if (hasButton(request.buttons, *scripted)) {
            answer = *scripted;
        } else {
            scriptErrors_.push_back("box \"" + request.caption +
                                    "\" was answered with a button it does not have");
        }
    }
    boxes_.push_back(
        ShownBox{owner, request.caption, request.text, request.icon, request.buttons, answer});
    // The hook may show further boxes, which would move the vector.
    const size_t index = boxes_.size() - 1;
    // The hook gets a copy, since a reference into boxes_ would dangle if a nested box made the
    // vector grow.
    const ShownBox shown = boxes_.back();
    if (runOpen(boxHook_, shown)) {
        answer = escapeButton(request.buttons);
        boxes_[index].answer = answer;
    }
    return answer;
}

// The reference holds until the next record is added, so callers finish filling the entry before
// they run the hook.
DialogRecord& ScriptedDialogs::record(DialogKind kind, QWidget* owner) {
    DialogRecord& entry = dialogs_.emplace_back();
    entry.kind = kind;
    entry.owner = owner;
    return entry;
}

std::vector<std::string> ScriptedDialogs::openFiles(QWidget* owner,
                                                    const OpenFilesRequest& request) {
    DialogRecord& entry = record(DialogKind::OpenFiles, owner);
    entry.caption = request.caption;
    entry.filter = request.filter;
    entry.folder = request.folder;
    entry.multiSelect = request.multiSelect;
    std::vector<std::string> answer = takeFront(openAnswers_).value_or(std::vector<std::string>{});
    // Two files for a one-file dialog count as a script mistake: it is noted and the dialog
    // answers as cancelled, rather than picking one of them.
    if (!request.multiSelect && answer.size() > 1) {
        scriptErrors_.push_back("several files were scripted for a one-file dialog");
        answer.clear();
    }
    entry.answer = answer;
    // From here on the entry is reached by index, because a dialog requested by the hook may move
    // dialogs_ and leave `entry` dangling.
    const size_t index = dialogs_.size() - 1;
    const DialogRecord shown = entry;
    if (runOpen(dialogHook_, shown)) {
        answer.clear();
        dialogs_[index].answer.clear();
    }
    return answer;
}

std::optional<std::string> ScriptedDialogs::saveFile(QWidget* owner,
                                                     const SaveFileRequest& request) {
    DialogRecord& entry = record(DialogKind::SaveFile, owner);
    entry.caption = request.caption;
    entry.filter = request.filter;
    entry.folder = request.folder;
    entry.defaultSuffix = request.defaultSuffix;
    entry.confirmOverwrite = request.confirmOverwrite;
    // value_or() merges the two levels: an empty queue and a scripted cancel both become no value.
    std::optional<std::string> answer = takeFront(saveAnswers_).value_or(std::nullopt);
    // Taken even when the answer is a cancel, because answerSaveFile() fills both queues together.
    // Skipping it would hand a cancelled dialog's filter to the next save.
    const int filter = takeFront(saveFilterAnswers_).value_or(0);
    if (answer) {
        entry.answer.push_back(*answer);
        if (request.selectedFilter != nullptr) {
            *request.selectedFilter = filter;
        }
    }
    const size_t index = dialogs_.size() - 1;
    const DialogRecord shown = entry;
    if (runOpen(dialogHook_, shown)) {
        answer.reset();
        dialogs_[index].answer.clear();
    }
    return answer;
}

std::optional<std::string> ScriptedDialogs::chooseFolder(QWidget* owner,
                                                         const ChooseFolderRequest& request) {
    DialogRecord& entry = record(DialogKind::ChooseFolder, owner);
    entry.caption = request.prompt;
    entry.folder = request.folder;
    std::optional<std::string> answer = takeFront(folderAnswers_).value_or(std::nullopt);
    if (answer) {
        entry.answer.push_back(*answer);
    }
    const size_t index = dialogs_.size() - 1;
    const DialogRecord shown = entry;
    // A close during the hook overrides a scripted folder in both the return value and the record.
    if (runOpen(dialogHook_, shown)) {
        answer.reset();
        dialogs_[index].answer.clear();
    }
    return answer;
}

// The hooks stay installed. openClosed_ is not touched either, since its pointers belong to
// runOpen() calls still on the stack, which remove them themselves.
void ScriptedDialogs::clear() {
    boxAnswers_.clear();
    openAnswers_.clear();
    saveAnswers_.clear();
    saveFilterAnswers_.clear();
    folderAnswers_.clear();
    boxes_.clear();
    dialogs_.clear();
    scriptErrors_.clear();
}

} // namespace cadenzo::platform
