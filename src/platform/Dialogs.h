#pragma once
// Message boxes and file dialogs, behind one interface so that code deep
// inside the program can ask the user something and tests can answer from a
// script instead (ScriptedDialogs).
//
// Texts are UTF-8. File filters are written as pairs of fields separated by
// '|': a description, then its patterns separated by ';'
// ("Playlists|*.lst|All files|*.*"); the first pair is selected when the
// dialog opens. A box or dialog is a wait (platform::WaitScope) while it is
// open. Everything here belongs to the UI thread.

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace cadenzo::platform {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class DialogButton { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
};

struct OpenFilesRequest {
    std::string caption; // empty: the platform's own
    std::string filter;
    std::string folder; // empty: the platform's choice
    bool multiSelect = true;
};

struct SaveFileRequest {
    std::string caption;
    std::string filter;
    std::string folder;
    std::string defaultSuffix;     // empty: none is added
    bool confirmOverwrite = false; // false: the caller asks about replacing itself
    // When given, receives the index of the filter pair selected when the
    // user chose (0 for the first).
    int* selectedFilter = nullptr;
};

struct ChooseFolderRequest {
    std::string prompt;
    std::string folder; // where browsing starts; empty: the platform's choice
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows a modal box owned by `owner` (may be null) and returns the button
    // pressed. A box closed without a button answers as its escape button:
    // Cancel when it has one, No for Yes/No, Ok for a box with OK alone.
    virtual DialogButton messageBox(QWidget* owner, const MessageBoxRequest& request) = 0;

    // The files chosen, in the platform's order; empty when cancelled.
    virtual std::vector<std::string> openFiles(QWidget* owner, const OpenFilesRequest& request) = 0;

    // The file name chosen, or nothing when cancelled.
    virtual std::optional<std::string> saveFile(QWidget* owner, const SaveFileRequest& request) = 0;

    // The folder chosen, or nothing when cancelled.
    virtual std::optional<std::string> chooseFolder(QWidget* owner,
                                                    const ChooseFolderRequest& request) = 0;

    // Closes every box and dialog still open, innermost first, as a user
    // closing its window would: each call that showed one returns its escape
    // answer (a file or folder dialog: cancelled). For an end of the program
    // that arrives meanwhile (a termination signal, the session's end): it
    // never waits for a person.
    virtual void closeOpenDialogs() = 0;

    // Shorthand for the common box.
    DialogButton messageBox(QWidget* owner, const std::string& text, const std::string& caption,
                            MessageIcon icon, MessageButtons buttons) {
        return messageBox(owner, MessageBoxRequest{text, caption, icon, buttons});
    }
};

// The escape answer of a box with these buttons (see Dialogs::messageBox).
DialogButton escapeButton(MessageButtons buttons);

// True when `button` is one of `buttons`.
bool hasButton(MessageButtons buttons, DialogButton button);

// The process-wide instance that the program's code shows its boxes through:
// the Qt implementation unless another was set.
Dialogs& dialogs();

// Makes `instance` the current one (null restores the Qt implementation) and
// returns the previous one. The caller keeps ownership and must restore the
// previous instance before `instance` is destroyed.
Dialogs* setDialogs(Dialogs* instance);

// Sets a Dialogs instance for the life of a scope, then restores the previous.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& instance) : previous_(setDialogs(&instance)) {}
    ~ScopedDialogs() { setDialogs(previous_); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* previous_;
};

} // namespace cadenzo::platform
