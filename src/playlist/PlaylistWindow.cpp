/*
 * Turns keys, drags, drops and clicks on the playlist window into edits of the model or into
 * signals for its owner. PlaylistView changes no rows itself: it emits what was asked, and the
 * TFm_List constructor wires those signals to handlers or passes them straight on. Chosen folders
 * and dropped files end in AppendFiles, except a drop that holds a folder, which goes whole to
 * AppendDroppedItems. Adding rows can run other handlers through the pending messages it serves,
 * so a row index taken before an add may be out of date after it.
 */
#include "playlist/PlaylistWindow.h"

#include "platform/Dialogs.h"
#include "platform/PendingMessages.h"
#include "platform/SystemMove.h"
#include "playlist/DroppedItems.h"
#include "playlist/FolderScan.h"
#include "playlist/ListFileRows.h"
#include "playlist/MediaInfo.h"
#include "playlist/PlaylistModel.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <chrono>

namespace cadenzo::playlist {
namespace {

// Together the two columns fill the window's width: 190 + 65 = 255, which is kListWidth.
constexpr int kTitleColumnWidth = 190;
constexpr int kArtistColumnWidth = 65;
// Long loops serve pending messages about this often, so the window never
// looks frozen while rows are added.
constexpr auto kServeInterval = std::chrono::milliseconds(10);

// Appends the rows of each of `paths` (a list file's entries, any other
// file's own row) with one set of readers, serving pending messages now and
// then.
void AppendFiles(PlaylistModel& model, const std::vector<std::string>& paths, QWidget* owner) {
    // `paths` is read across the serving of messages, so it must not be reachable from other
    // handlers; both callers pass a local vector.
    TMediaInfo mediaInfo;
    auto served = std::chrono::steady_clock::now();
    for (const std::string& path : paths) {
        AppendFileRows(model, mediaInfo, path, owner);
        // The clock is read only between files. If each file takes 4 ms, messages are served after
        // the third, at 12 ms. The count restarts after serving, so time spent in handlers does
        // not bring the next turn forward.
        if (std::chrono::steady_clock::now() - served >= kServeInterval) {
            platform::processPendingMessages();
            served = std::chrono::steady_clock::now();
        }
    }
}

} // namespace

std::vector<std::string> LocalPaths(const QList<QUrl>& urls) {
    std::vector<std::string> paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        // With a host, toLocalFile() gives the //host/path form; url.path() alone would lose the
        // host.
        if (!url.host().isEmpty()) {
            paths.push_back(url.toLocalFile().toStdString());
            continue;
        }
        // A file name is bytes, not always UTF-8: the URL keeps what is not
        // UTF-8 percent-encoded, and decoding it as text would put
        // replacement characters in the path, which names no file.
        const QByteArray path =
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        // The encoded path is plain ASCII, so toLatin1() loses nothing: "/m/%FF.mp3" becomes
        // "/m/", the single byte 0xFF and ".mp3".
        paths.emplace_back(path.constData(), static_cast<size_t>(path.size()));
    }
    return paths;
}

PlaylistView::PlaylistView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    // Lets the view measure one row and reuse its height, which keeps layout quick on long lists;
    // it holds only while every row is equally high.
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the view emit customContextMenuRequested, which setListMenu() connects; until then a
    // right click shows no menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setIconSize(QSize(16, 16));
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Fixed);
    header()->setDefaultAlignment(Qt::AlignCenter);
    setStyleSheet(
        QStringLiteral("QTreeView { background: black; color: rgb(200,210,225); border: none;"
                       "  selection-background-color: rgb(30,60,110); selection-color: white; }"
                       "QHeaderView::section { background: rgb(16,22,34); color: rgb(153,180,209);"
                       "  border: none; border-bottom: 1px solid rgb(0,0,160); padding: 1px; }"
                       "QScrollBar:vertical { background: rgb(10,14,22); width: 10px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: rgb(50,70,105); min-height: 16px;"
                       "  border-radius: 4px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
}

int PlaylistView::dropTarget(QPoint position) const {
    const QModelIndex index = indexAt(position);
    if (index.isValid()) {
        return index.row();
    }
    // Below the rows of a five-row list this gives 4, so dragging row 1 there lands it at 3, just
    // before the last row. An empty list gives -1, which dropEvent() takes as no target.
    return model() ? model()->rowCount() - 1 : -1;
}

int PlaylistView::firstSelectedRow() const {
    int first = -1;
    if (!selectionModel()) {
        return first;
    }
    // selectedRows() promises no order, so the smallest row is searched for.
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (first < 0 || index.row() < first) {
            first = index.row();
        }
    }
    return first;
}

void PlaylistView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        emit deletePressed();
        return;
    }
    // Both outcomes return before the base class, which would otherwise use the letter for its
    // search by typing.
    if (event->key() == Qt::Key_A) {
        // Ctrl alone selects every row; with any other modifier the key does
        // nothing here.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::ControlModifier) {
            selectAll();
        }
        return;
    }
    QTreeView::keyPressEvent(event);
}

void PlaylistView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this || event->mimeData()->hasUrls()) {
        // accept() keeps the action set here, while acceptProposedAction() would put the proposed
        // one back.
        event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PlaylistView::dragMoveEvent(QDragMoveEvent* event) {
    // The view scrolls near its edges and draws its indicator; what may be
    // dropped is decided here alone: rows of this list, or files.
    QTreeView::dragMoveEvent(event);
    if (event->source() == this || event->mimeData()->hasUrls()) {
        event->setDropAction(event->source() == this ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PlaylistView::dropEvent(QDropEvent* event) {
    // The base dropEvent() is not called, so the dragging state is ended here; the repaint at the
    // end then shows the rows without the drop indicator.
    setState(NoState);
    if (event->source() == this) {
        // If the drag ended as a move, Qt's source view would remove the selected rows itself, on
        // top of the move made by moveRow().
        event->setDropAction(Qt::CopyAction); // the model moves the row itself
        event->accept();
        // One row moves per drop, even when several are selected: the topmost.
        const int from = firstSelectedRow();
        const int to = dropTarget(event->position().toPoint());
        if (from >= 0 && to >= 0) {
            emit moveRequested(from, to);
        }
    } else if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        emit filesDropped(LocalPaths(event->mimeData()->urls()));
    } else {
        event->ignore();
    }
    viewport()->update();
}

// The window has no parent, so its creator must destroy it; `mainWindow` serves only for placing
// it. The model is held by reference and must outlive the window.
TFm_List::TFm_List(PlaylistModel& model, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), model_(model),
      mainWindow_(mainWindow) {
    setWindowTitle(QStringLiteral("播放列表"));
    setFixedSize(kListWidth, kListHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setAcceptDrops(true);

    LV = new PlaylistView(this);
    // The model comes before the column widths, because the header has no sections to resize until
    // it is set.
    LV->setModel(&model_);
    LV->setGeometry(0, kListBarHeight, kListWidth, kListHeight - 2 * kListBarHeight);
    LV->header()->resizeSection(PlaylistModel::TitleColumn, kTitleColumnWidth);
    LV->header()->resizeSection(PlaylistModel::ArtistColumn, kArtistColumnWidth);
    connect(LV, &QAbstractItemView::doubleClicked, this, [this] { LVDblClick(); });
    connect(LV, &PlaylistView::deletePressed, this, &TFm_List::deleteRequested);
    connect(LV, &PlaylistView::moveRequested, this, &TFm_List::LVDragDrop);
    // Drops on the rows arrive here and drops elsewhere on the window in dropEvent(); both go
    // through TakeDroppedPaths to AddDroppedFiles.
    connect(LV, &PlaylistView::filesDropped, this, [this](const std::vector<std::string>& paths) {
        TakeDroppedPaths(this, paths, [this](const auto& dropped) { AddDroppedFiles(dropped); });
    });
    buildBars();
}

// Places the controls at fixed pixel positions, the command bar at y = 375 - 25 = 350. Each
// control is a child of its bar and each bar of the window, so Qt deletes them all with the
// window.
void TFm_List::buildBars() {
    using platform::Picture;
    const QString tahoma = QStringLiteral("Tahoma");

    PL_Title = new platform::DragPanel(this);
    PL_Title->setGeometry(0, 0, kListWidth, kListBarHeight);
    Label4 = new QLabel(QStringLiteral("播放列表"), PL_Title);
    platform::StyleLabel(*Label4, tahoma, 11, platform::kActiveCaption);
    Label4->move(102, 7);
    Label4->adjustSize();
    Label1 = new platform::ClickLabel(QStringLiteral("x"), PL_Title);
    platform::StyleLabel(*Label1, tahoma, 15, platform::kActiveCaption);
    Label1->setToolTip(QStringLiteral("关闭"));
    Label1->move(243, -2);
    Label1->adjustSize();
    connect(Label1, &platform::ClickLabel::clicked, this, &TFm_List::Label1Click);

    Panel2 = new platform::DragPanel(this);
    Panel2->setGeometry(0, kListHeight - kListBarHeight, kListWidth, kListBarHeight);
    const QSize icon(17, 17);
    Img_Open = new platform::ImageButton(Picture::Open, icon, QStringLiteral("打开文件"), Panel2);
    Img_Open->move(9, 6);
    Img_Add =
        new platform::ImageButton(Picture::AddFolder, icon, QStringLiteral("添加目录"), Panel2);
    Img_Add->move(32, 6);
    Img_Del = new platform::ImageButton(Picture::Delete, icon, QStringLiteral("删除"), Panel2);
    Img_Del->move(55, 6);
    connect(Img_Open, &platform::ImageButton::clicked, this, &TFm_List::openRequested);
    connect(Img_Add, &platform::ImageButton::clicked, this, &TFm_List::Img_AddClick);
    connect(Img_Del, &platform::ImageButton::clicked, this, &TFm_List::deleteRequested);

    Label2 = new platform::ClickLabel(QStringLiteral("CLEAR"), Panel2);
    platform::StyleLabel(*Label2, tahoma, 13, platform::kActiveCaption, true);
    Label2->setToolTip(QStringLiteral("清空"));
    Label2->move(86, 6);
    Label2->adjustSize();
    connect(Label2, &platform::ClickLabel::clicked, this, &TFm_List::Label2Click);
    connect(Label2, &platform::ClickLabel::entered, this, [this] {
        platform::StyleLabel(*Label2, QStringLiteral("Tahoma"), 13, platform::kMoneyGreen, true);
    });
    connect(Label2, &platform::ClickLabel::left, this, [this] {
        platform::StyleLabel(*Label2, QStringLiteral("Tahoma"), 13, platform::kActiveCaption, true);
    });
    Label5 = new QLabel(QStringLiteral("Cadenzo"), Panel2);
    platform::StyleLabel(*Label5, tahoma, 13, platform::kActiveCaption, true);
    Label5->move(192, 5);
    Label5->adjustSize();

    // Both bars share drag_, so a press on either starts the same window drag.
    for (platform::DragPanel* bar : {PL_Title, Panel2}) {
        connect(bar, &platform::DragPanel::leftPressed, this, &TFm_List::BarMouseDown);
        connect(bar, &platform::DragPanel::leftMoved, this, &TFm_List::BarMouseMove);
        connect(bar, &platform::DragPanel::leftReleased, this, [this] { drag_.release(); });
    }
}

void TFm_List::setListMenu(QMenu* menu) {
    // Dropping the earlier connection first keeps a second call from popping up two menus; a null
    // menu leaves the rows without one. The menu is not owned and must live as long as it is
    // connected.
    disconnect(LV, &QWidget::customContextMenuRequested, this, nullptr);
    if (!menu) {
        return;
    }
    // The position is in viewport coordinates; mapping it from LV itself would put the menu too
    // high by the header's height.
    connect(LV, &QWidget::customContextMenuRequested, this,
            [this, menu](QPoint position) { menu->popup(LV->viewport()->mapToGlobal(position)); });
}

std::vector<int> TFm_List::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : LV->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection comes in no promised order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TFm_List::ItemIndex() const {
    const QModelIndex current = LV->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TFm_List::LVDblClick() {
    // The row comes from the selection, not from the click: with rows 4 and 9 selected, 4 is
    // played.
    const int row = LV->firstSelectedRow();
    if (row >= 0) {
        emit playRequested(row);
    }
}

void TFm_List::LVDragDrop(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= model_.count() || to >= model_.count()) {
        return;
    }
    // In a five-row list, moving 1 to 4 returns 3, since taking out the original shifts the copy
    // up by one; the selection follows the row there.
    const int landed = model_.moveRow(from, to);
    LV->selectionModel()->select(model_.index(landed, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Sent once the model is already in its new order, with the original `from` and `to` rather
    // than `landed`, because IndexAfterMove() works from those two.
    emit rowMoved(from, to);
}

void TFm_List::Label1Click() {
    hide();
}

void TFm_List::Label2Click() {
    // The rows go first, so whoever handles cleared() finds an empty list.
    model_.clear();
    emit cleared();
}

void TFm_List::Img_AddClick() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const std::optional<std::string> folder = platform::dialogs().chooseFolder(
        this, platform::ChooseFolderRequest{kChooseFolderPrompt, desktop.toStdString()});
    // No value means no folder was chosen, and the list stays as it is.
    if (folder) {
        AddFolder(*folder);
    }
}

void TFm_List::AddFolder(const std::string& folder) {
    // The scan finishes before the first row is appended; its callback serves messages and hands
    // the result back to the scan.
    const std::vector<std::string> files =
        AudioFilesInFolder(folder, [] { return platform::processPendingMessages(); });
    AppendFiles(model_, files, this);
}

void TFm_List::AddDroppedFiles(const std::vector<std::string>& paths) {
    // One folder sends the whole drop this way, plain files included, so the items are handled
    // together in their given order.
    if (HoldsFolder(paths)) {
        AppendDroppedItems(model_, paths);
        return;
    }
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        // Files that may not be dropped are skipped without a message.
        if (IsDroppableFile(path)) {
            files.push_back(path);
        }
    }
    AppendFiles(model_, files, this);
}

// Runs at each showing, so a window dragged elsewhere returns to its place under the main window.
void TFm_List::showEvent(QShowEvent* event) {
    if (mainWindow_) {
        const QRect main = mainWindow_->geometry();
        // top() + height() is the first line below the main window: 100 + 200 gives 300, where
        // QRect::bottom() would give 299.
        move(main.left(), main.top() + main.height());
    }
    // Calling an unset currentIndex_ would throw, and the index it returns may be -1 or past the
    // end, so both are checked before scrolling.
    if (model_.count() > 0 && currentIndex_) {
        const int row = currentIndex_();
        if (row >= 0 && row < model_.count()) {
            LV->scrollTo(model_.index(row, 0), QAbstractItemView::EnsureVisible);
        }
    }
    QWidget::showEvent(event);
}

void TFm_List::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TFm_List::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        TakeDroppedPaths(this, LocalPaths(event->mimeData()->urls()),
                         [this](const auto& dropped) { AddDroppedFiles(dropped); });
    }
}

void TFm_List::BarMouseDown(QPoint position) {
    // When the window system takes over the move, drag_ is not armed; otherwise the press point is
    // kept for BarMouseMove() to measure from.
    if (!platform::StartSystemMove(*this)) {
        drag_.press(position);
    }
}

void TFm_List::BarMouseMove(QPoint position) {
    // drag_ works out the new corner from the window's present position, the pointer and snapTop_.
    move(drag_.move(pos(), position, snapTop_));
}

} // namespace cadenzo::playlist
