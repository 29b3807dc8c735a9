#pragma once
// The Dialogs of a desktop session: QMessageBox and QFileDialog.

#include "platform/Dialogs.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <vector>

namespace cadenzo::platform {

class QtDialogs final : public Dialogs {
public:
    using Dialogs::messageBox;

    DialogButton messageBox(QWidget* owner, const MessageBoxRequest& request) override;
    std::vector<std::string> openFiles(QWidget* owner, const OpenFilesRequest& request) override;
    std::optional<std::string> saveFile(QWidget* owner, const SaveFileRequest& request) override;
    std::optional<std::string> chooseFolder(QWidget* owner,
                                            const ChooseFolderRequest& request) override;
    void closeOpenDialogs() override;

private:
    // Runs `dialog` modally as a wait; it can be closed from within.
    int runModal(QDialog& dialog);

    std::vector<QPointer<QDialog>> open_; // innermost last
};

// "Desc|*.a;*.b|Other|*.c" as Qt writes it: "Desc (*.a *.b);;Other (*.c)".
// A description without patterns is dropped; empty gives an empty filter.
QString qtFileFilter(const std::string& filter);

// A box text as a label shows it: CR LF and lone CR become line feeds.
QString boxDisplayText(const std::string& text);

} // namespace cadenzo::platform
