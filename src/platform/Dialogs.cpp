/*
 * Keeps the pointer behind dialogs() and the button rules for each kind of message box. A null
 * pointer stands for the Qt implementation, so setDialogs can return null and take it back later
 * to restore the default.
 */
#include "platform/Dialogs.h"

#include "platform/QtDialogs.h"

#include <atomic>

namespace cadenzo::platform {
namespace {

std::atomic<Dialogs*> current{nullptr};

Dialogs& qtDialogs() {
    // Built on the first dialogs() call that finds no instance set.
    static QtDialogs instance;
    return instance;
}

} // namespace

DialogButton escapeButton(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return DialogButton::Ok;
    case MessageButtons::YesNo:
        return DialogButton::No;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
        break;
    }
    return DialogButton::Cancel;
}

bool hasButton(MessageButtons buttons, DialogButton button) {
    switch (buttons) {
    case MessageButtons::Ok:
        return button == DialogButton::Ok;
    case MessageButtons::OkCancel:
        return button == DialogButton::Ok || button == DialogButton::Cancel;
    case MessageButtons::YesNo:
        return button == DialogButton::Yes || button == DialogButton::No;
    case MessageButtons::YesNoCancel:
        // Yes, No and Cancel all belong here, so only Ok is ruled out; a new DialogButton value
        // would pass too.
        return button != DialogButton::Ok;
    }
    return false;
}

Dialogs& dialogs() {
    Dialogs* instance = current.load();
    return instance != nullptr ? *instance : qtDialogs();
}

Dialogs* setDialogs(Dialogs* instance) {
    Dialogs* previous = current.exchange(instance);
    return previous;
}

} // namespace cadenzo::platform
