#pragma once
// TPluginConfigForm: the window through which input plug-ins are loaded,
// unloaded, asked for their about and configuration boxes, and through which
// the player's "Plugin First" choice is made. The program creates and owns
// it, and frees it before the player whose host it shows.
//
// UI thread. Its boxes go through the Dialogs it is given.

#include "platform/MessageTypes.h"
#include "player/PluginHostInterface.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace cadenzo::platform {
class Dialogs;
}

namespace cadenzo::plugins {

class TInputPluginHost;

class TPluginConfigForm final : public QWidget {
    Q_OBJECT

public:
    // Called after a plug-in was loaded or unloaded or the choice changed,
    // with the choice now in force, so that the program can remember it.
    using ChangeHandler = std::function<void(bool pluginFirst)>;

    // `dialogs` shows its boxes and must outlive it.
    TPluginConfigForm(TInputPluginHost& host, platform::Dialogs& dialogs,
                      platform::WindowHandle playerWindow, bool pluginFirst,
                      ChangeHandler changed = {});

    // Fills PluginList with the *.so files of the plug-in folder.
    void FillPluginList();
    // Rows 1 to 8 from the host's slots, in slot order.
    void FillPluginGrid();
    int LoadedCount() const { return loadedCount_; }

    void btnLoadClick();
    void btnUnloadClick();
    void btnAboutClick();
    void btnConfigureClick();
    void btnCloseClick();
    void PluginFirstClick();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QCheckBox* PluginFirst;
    QListWidget* PluginList;
    QTableWidget* PluginGrid;
    QPushButton* btnLoad;
    QPushButton* btnUnload;
    QPushButton* btnAbout;
    QPushButton* btnConfigure;
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void confirm(const char* text);
    void writeRow(int row, int slot);
    void removeRow(int row);
    void notifyChanged();
    // The file name in the selected row's first cell; empty when none.
    QString selectedFileName() const;
    int selectedRow() const;
    // About and Configure alike.
    void querySelected(const char* noneLoaded, const char* noneSelected, bool configure);

    TInputPluginHost& host_;
    platform::Dialogs& dialogs_;
    platform::WindowHandle playerWindow_;
    ChangeHandler changed_;
    int loadedCount_ = 0;
};

} // namespace cadenzo::plugins
