#pragma once
// TFm_List, the playlist window: a borderless 255 x 375 window under the main
// window with a title bar, the list of rows (LV) and a command bar. It shows
// and edits the rows of a PlaylistModel and never calls up into the main
// window: playing a row, deleting the selection and opening files are asked
// for through signals that the main window connects, and a move of a row is
// reported so the owner of CurrentIndex can follow it.
//
// Threads: UI thread only. Scanning a folder serves pending messages between
// entries, so the user may act on the list while rows are being added.

#include "platform/SkinControls.h"

#include <QTreeView>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace cadenzo::playlist {

class PlaylistModel;

inline constexpr int kListWidth = 255;
inline constexpr int kListHeight = 375;
inline constexpr int kListBarHeight = 25;
inline constexpr const char* kChooseFolderPrompt = "请选择歌曲所在的文件夹";

// LV: the rows in two fixed columns; reports what the window acts on.
class PlaylistView : public QTreeView {
    Q_OBJECT

public:
    explicit PlaylistView(QWidget* parent);

    // The row a drop at `position` (viewport coordinates) lands before: the
    // row under it, or the last row below every row.
    int dropTarget(QPoint position) const;
    // The first selected row, or -1.
    int firstSelectedRow() const;

signals:
    void deletePressed();
    void moveRequested(int from, int to);
    void filesDropped(const std::vector<std::string>& paths);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TFm_List : public QWidget {
    Q_OBJECT

public:
    // `mainWindow` is the window the list hangs under when shown.
    TFm_List(PlaylistModel& model, QWidget* mainWindow);

    // The main window's playlist menu, shown on the rows.
    void setListMenu(QMenu* menu);
    // The top of the desktop's work area, which the window snaps to.
    void setSnapTop(int top) { snapTop_ = top; }
    // Where the current row is read from when the window is shown.
    void setCurrentIndexSource(std::function<int()> source) { currentIndex_ = std::move(source); }

    PlaylistView* LV;

    // The selected rows in ascending order, and the row that has the focus
    // (-1 when none).
    std::vector<int> SelectedRows() const;
    int ItemIndex() const;

    // Handlers, public so the main window's commands and tests reach them.
    void LVDblClick();
    void LVDragDrop(int from, int to);
    void Label1Click(); // "x": hides the window
    void Label2Click(); // "CLEAR"
    void Img_AddClick();
    // Appends a row for each dropped file, in the order given; a dropped
    // folder adds its audio files (AppendDroppedItems).
    void AddDroppedFiles(const std::vector<std::string>& paths);
    // Adds the audio files of `folder` (what the folder dialog does once a
    // folder is chosen).
    void AddFolder(const std::string& folder);
    // Dragging the window by its title or command bar (positions in the
    // bar's coordinates, left button held).
    void BarMouseDown(QPoint position);
    void BarMouseMove(QPoint position);

signals:
    void playRequested(int row);
    void deleteRequested();
    void openRequested();
    // Row `from` moved before row `to` (PlaylistModel::moveRow).
    void rowMoved(int from, int to);
    // Every row was removed by "CLEAR".
    void cleared();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildBars();

    PlaylistModel& model_;
    QWidget* mainWindow_;
    std::function<int()> currentIndex_;
    int snapTop_ = 0;
    platform::TopSnapDrag drag_;

    platform::DragPanel* PL_Title = nullptr;
    platform::DragPanel* Panel2 = nullptr;
    QLabel* Label4 = nullptr;
    platform::ClickLabel* Label1 = nullptr;
    platform::ImageButton* Img_Open = nullptr;
    platform::ImageButton* Img_Add = nullptr;
    platform::ImageButton* Img_Del = nullptr;
    platform::ClickLabel* Label2 = nullptr;
    QLabel* Label5 = nullptr;
};

// The paths of the local files among dropped URLs, in their order, as the
// bytes the file system knows them by (a name that is not UTF-8 included).
std::vector<std::string> LocalPaths(const QList<QUrl>& urls);

} // namespace cadenzo::playlist
