#include "platform/ScriptedDialogs.h"

namespace cadenzo::platform {
namespace {

template <typename T> std::optional<T> takeFront(std::deque<T>& queue) {
    if (queue.empty()) {
        return std::nullopt;
    }
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

} // namespace

DialogButton ScriptedDialogs::messageBox(QWidget* owner, const MessageBoxRequest& request) {
    DialogButton answer = escapeButton(request.buttons);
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
    if (boxHook_) {
        // The hook may show further boxes, which would move the vector.
        const ShownBox shown = boxes_.back();
        boxHook_(shown);
    }
    return answer;
}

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
    if (!request.multiSelect && answer.size() > 1) {
        scriptErrors_.push_back("several files were scripted for a one-file dialog");
        answer.clear();
    }
    entry.answer = answer;
    if (dialogHook_) {
        const DialogRecord shown = entry;
        dialogHook_(shown);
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
    std::optional<std::string> answer = takeFront(saveAnswers_).value_or(std::nullopt);
    if (answer) {
        entry.answer.push_back(*answer);
    }
    if (dialogHook_) {
        const DialogRecord shown = entry;
        dialogHook_(shown);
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
    if (dialogHook_) {
        const DialogRecord shown = entry;
        dialogHook_(shown);
    }
    return answer;
}

void ScriptedDialogs::clear() {
    boxAnswers_.clear();
    openAnswers_.clear();
    saveAnswers_.clear();
    folderAnswers_.clear();
    boxes_.clear();
    dialogs_.clear();
    scriptErrors_.clear();
}

} // namespace cadenzo::platform
