/*
 * Shows the program's message boxes and file dialogs through Qt, translating requests to Qt's
 * types and results back to plain strings and buttons. Each request builds its dialog on the
 * stack, sets it up and hands it to runModal(), which blocks until the dialog ends. The dialogs
 * running at that moment are kept in open_, which is how closeOpenDialogs() reaches them from code
 * run inside their event loops. A dismissed dialog comes back as the escape button, an empty list
 * or no value.
 */
#include "platform/QtDialogs.h"

#include "platform/PendingMessages.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace cadenzo::platform {
namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    // Reached for None. The switch has no default, so a compiler that warns about unhandled
    // enumerators can point here when an icon is added.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton qtButton(DialogButton button) {
    switch (button) {
    case DialogButton::Ok:
        return QMessageBox::Ok;
    case DialogButton::Cancel:
        return QMessageBox::Cancel;
    case DialogButton::Yes:
        return QMessageBox::Yes;
    case DialogButton::No:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// Builds Qt's flag set by testing the four known buttons in turn. A new DialogButton must be added
// to this list as well as to qtButton() and fromQtButton(), or boxes will not show it.
QMessageBox::StandardButtons qtButtons(MessageButtons buttons) {
    QMessageBox::StandardButtons result;
    for (DialogButton button :
         {DialogButton::Yes, DialogButton::No, DialogButton::Ok, DialogButton::Cancel}) {
        if (hasButton(buttons, button)) {
            result |= qtButton(button);
        }
    }
    return result;
}

// Takes the plain int that exec() returns, which need not name a button. Anything but the four
// known values gives no value, and messageBox() then decides.
std::optional<DialogButton> fromQtButton(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return DialogButton::Ok;
    case QMessageBox::Cancel:
        return DialogButton::Cancel;
    case QMessageBox::Yes:
        return DialogButton::Yes;
    case QMessageBox::No:
        return DialogButton::No;
    default:
        return std::nullopt;
    }
}

} // namespace

// Fields are read in pairs of description and patterns. "Audio|*.mp3; *.wav|All|" splits into four
// fields: the first pair gives "Audio (*.mp3 *.wav)", the second has no patterns and is left out.
// A last field without a partner is ignored, and an empty filter splits into one empty field, so
// the loop does not run.
QString qtFileFilter(const std::string& filter) {
    const QStringList fields = fromUtf8(filter).split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QStringList patterns = fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
        }
        // SkipEmptyParts drops only parts that were empty before trimming. A part of blanks, as in
        // "*.a; ;*.b", becomes empty here and has to be removed separately.
        patterns.removeAll(QString());
        if (patterns.isEmpty()) {
            continue;
        }
        entries << fields[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

QString boxDisplayText(const std::string& text) {
    QString shown = fromUtf8(text);
    // The pair must go first: replacing lone CR first would turn "a\r\nb" into "a\n\nb" and show a
    // blank line.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

DialogButton QtDialogs::messageBox(QWidget* owner, const MessageBoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), fromUtf8(request.caption), boxDisplayText(request.text),
                    qtButtons(request.buttons), owner);
    // Without this Qt guesses the format, and a text holding something like "<b>" could be shown
    // as markup instead of literally.
    box.setTextFormat(Qt::PlainText);
    // Set explicitly so that Escape and closing the window give the same button as the fallback
    // below.
    box.setEscapeButton(qtButton(escapeButton(request.buttons)));
    const std::optional<DialogButton> pressed = fromQtButton(runModal(box));
    // A result that names no button, or one the request did not offer, is treated as a dismissal.
    if (!pressed || !hasButton(request.buttons, *pressed)) {
        return escapeButton(request.buttons);
    }
    return *pressed;
}

std::vector<std::string> QtDialogs::openFiles(QWidget* owner, const OpenFilesRequest& request) {
    QFileDialog dialog(owner, fromUtf8(request.caption), fromUtf8(request.folder),
                       qtFileFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles
                                           : QFileDialog::ExistingFile);
    std::vector<std::string> chosen;
    if (runModal(dialog) == QDialog::Accepted) {
        for (const QString& file : dialog.selectedFiles()) {
            chosen.push_back(toUtf8(file));
        }
    }
    return chosen;
}

std::optional<std::string> QtDialogs::saveFile(QWidget* owner, const SaveFileRequest& request) {
    QFileDialog dialog(owner, fromUtf8(request.caption), fromUtf8(request.folder),
                       qtFileFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's option is the negative one, so the request's flag is inverted.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.defaultSuffix.empty()) {
        dialog.setDefaultSuffix(fromUtf8(request.defaultSuffix));
    }
    // Both ways of having no file return before selectedFilter is touched, so a cancelled dialog
    // leaves the caller's value as it was.
    if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    if (request.selectedFilter != nullptr) {
        // The position is counted in the list Qt holds, starting at 0. A selected filter that is
        // not in the list gives -1, which is reported as 0.
        const qsizetype index = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
        *request.selectedFilter = index < 0 ? 0 : static_cast<int>(index);
    }
    return toUtf8(dialog.selectedFiles().constFirst());
}

std::optional<std::string> QtDialogs::chooseFolder(QWidget* owner,
                                                   const ChooseFolderRequest& request) {
    QFileDialog dialog(owner, fromUtf8(request.prompt), fromUtf8(request.folder));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt honours this option only in Directory mode, which is set just above.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // An accepted dialog whose first entry is empty is treated as cancelled, so callers do not get
    // an empty path.
    if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty() ||
        dialog.selectedFiles().constFirst().isEmpty()) {
        return std::nullopt;
    }
    return toUtf8(dialog.selectedFiles().constFirst());
}

// The dialog lives on the caller's stack, so the WaitScope must span the whole exec(): a quit met
// meanwhile is put off until that frame is gone. Dialogs opened from within this one finish and
// leave open_ before exec() returns here, so pop_back() removes this dialog's own entry.
int QtDialogs::runModal(QDialog& dialog) {
    const WaitScope wait;
    open_.emplace_back(&dialog);
    const int result = dialog.exec();
    open_.pop_back();
    return result;
}

// Entries are not removed here; each runModal() takes its own off once its exec() has returned. A
// null entry means the dialog was already destroyed.
void QtDialogs::closeOpenDialogs() {
    // A rejected box answers its escape button, a rejected file dialog is
    // cancelled; each exec returns once control is back in its loop.
    for (auto dialog = open_.rbegin(); dialog != open_.rend(); ++dialog) {
        if (!dialog->isNull()) {
            (*dialog)->reject();
        }
    }
}

} // namespace cadenzo::platform
