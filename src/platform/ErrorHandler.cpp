/*
 * Turns exceptions that escape a command into an error box shown through dialogs(), so an instance
 * set with setDialogs receives them too.
 */
#include "platform/ErrorHandler.h"

#include "platform/Dialogs.h"

namespace cadenzo::platform {

namespace {

void ShowErrorText(QWidget* owner, const std::string& text) {
    dialogs().messageBox(owner, text, "Error", MessageIcon::Error, MessageButtons::Ok);
}

} // namespace

std::string ExceptionMessage(const std::exception& error) {
    std::string text = error.what();
    // Must come before the punctuation check, since back() on an empty string is undefined.
    if (text.empty()) {
        text = "An unknown error occurred";
    }
    // "Disk full" gains a full stop, while "Retry?" stays as it is.
    if (text.back() != '.' && text.back() != '!' && text.back() != '?') {
        text += '.';
    }
    return text;
}

void ShowException(QWidget* owner, const std::exception& error) {
    ShowErrorText(owner, ExceptionMessage(error));
}

bool RunGuarded(QWidget* owner, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const std::exception& error) {
        ShowException(owner, error);
    } catch (...) {
        ShowErrorText(owner, "An unknown error occurred.");
    }
    return false;
}

} // namespace cadenzo::platform
