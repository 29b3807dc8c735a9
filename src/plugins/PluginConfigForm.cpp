/*
 * Lets the user load, unload, query and configure input plug-ins held by a host that does the real
 * work. The left list shows the files in the plug-in folder, and the right grid shows what the
 * host has in its slots. Each button handler first checks list or grid state, then calls the host,
 * and shows either a refusal text or the updated grid. Grid rows are packed and may differ from
 * slot numbers, so a selected row is traced back to its plug-in by file name. A successful load or
 * unload and a click on the check box end in the change handler, which receives the current check
 * box state.
 */
#include "plugins/PluginConfigForm.h"

#include "platform/Dialogs.h"
#include "platform/MessageWindow.h"
#include "player/PlayerTypes.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSettings.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace cadenzo::plugins {

namespace {

// The window has a fixed size and no layout, so every control below is placed by pixel coordinates
// that assume this client area.
constexpr int kClientWidth = 582;
constexpr int kClientHeight = 338;
constexpr int kGridRows = kPluginSlots; // below the empty header row
constexpr int kGridRowHeight = 16;
constexpr int kColumnFileName = 0;
constexpr int kColumnDescription = 1;
constexpr int kColumnExtensions = 2;

// The label is sized once, from the font it inherits at this moment; a font set on the form
// afterwards would not resize it.
QLabel* MakeLabel(QWidget* parent, const char* text, int left, int top) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* text, int left, int top) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setGeometry(left, top, 75, 25);
    return button;
}

} // namespace

// Builds the controls as children of the form, so Qt deletes them with it. The host and dialogs
// are kept as references and must outlive the form. The handler may be empty.
TPluginConfigForm::TPluginConfigForm(TInputPluginHost& host, platform::Dialogs& dialogs,
                                     platform::WindowHandle playerWindow, bool pluginFirst,
                                     ChangeHandler changed)
    : QWidget(nullptr, Qt::Dialog), host_(host), dialogs_(dialogs), playerWindow_(playerWindow),
      changed_(std::move(changed)) {
    setWindowTitle(QStringLiteral("Input plug-in Configuration"));
    setFixedSize(kClientWidth, kClientHeight);
    // Set before any label is made, because MakeLabel measures its text with the inherited font.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    setFont(font);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the form in the area left free by panels. With an area of 1920 by 1040 at the
        // origin, the centres are (959, 519) and (290, 168), so the form moves to (669, 351).
        move(screen->availableGeometry().center() - rect().center());
    }

    Label2 = MakeLabel(
        this, "Note : Plug-ins must reside in <program_directory>\\Plugins directory.", 24, 12);
    Label4 = MakeLabel(this, "Only Winamp 2 version is acceptable.", 62, 31);
    Label5 = MakeLabel(this, "Maximum 8 plug-ins can be loaded simultaneously.", 63, 49);
    PluginFirst = new QCheckBox(QStringLiteral("Plugin First"), this);
    PluginFirst->setGeometry(24, 74, 88, 17);
    // Done before the signal is connected; besides, clicked is not emitted by setChecked, so the
    // initial state neither posts a message nor calls the handler.
    PluginFirst->setChecked(pluginFirst);
    Label6 = MakeLabel(
        this, "( if checked then Winamp plug-in is applied for the file types which can", 114, 73);
    Label7 = MakeLabel(this, "be decoded by both BASS and Winamp plug-in )", 122, 90);
    Label1 = MakeLabel(this, "Dected plug-ins", 29, 116);
    Label3 = MakeLabel(this, "Loaded plug-ins", 302, 116);

    PluginList = new QListWidget(this);
    PluginList->setGeometry(16, 136, 121, 159);

    // One row for each host slot, so a full host still fits without adding rows.
    PluginGrid = new QTableWidget(kGridRows, 3, this);
    PluginGrid->setGeometry(152, 136, 417, 158);
    PluginGrid->setHorizontalHeaderLabels({QString(), QString(), QString()});
    PluginGrid->verticalHeader()->hide();
    PluginGrid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    PluginGrid->horizontalHeader()->setFixedHeight(kGridRowHeight);
    PluginGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The three widths add up to 408, which fits the grid's 417 pixels with its frame.
    PluginGrid->setColumnWidth(kColumnFileName, 84);
    PluginGrid->setColumnWidth(kColumnDescription, 173);
    PluginGrid->setColumnWidth(kColumnExtensions, 151);
    PluginGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With whole-row selection this leaves at most one selected range, which selectedRow() relies
    // on when it takes the first.
    PluginGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    PluginGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    btnLoad = MakeButton(this, "Load", 41, 303);
    btnUnload = MakeButton(this, "Unload", 224, 303);
    btnAbout = MakeButton(this, "About", 336, 303);
    btnConfigure = MakeButton(this, "Configure", 448, 303);
    btnClose = MakeButton(this, "Close", 480, 24);

    // The lambdas drop the checked argument of clicked, as the handlers take none. Passing this as
    // context ends the connections when the form is destroyed.
    connect(btnLoad, &QPushButton::clicked, this, [this] { btnLoadClick(); });
    connect(btnUnload, &QPushButton::clicked, this, [this] { btnUnloadClick(); });
    connect(btnAbout, &QPushButton::clicked, this, [this] { btnAboutClick(); });
    connect(btnConfigure, &QPushButton::clicked, this, [this] { btnConfigureClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(PluginFirst, &QCheckBox::clicked, this, [this] { PluginFirstClick(); });

    // Plug-ins loaded at start-up from the settings are shown at once.
    FillPluginGrid();
}

// The folder is read again whenever the window is shown, so files added or removed meanwhile
// appear. The grid is left alone here.
void TPluginConfigForm::showEvent(QShowEvent* event) {
    FillPluginList();
    QWidget::showEvent(event);
}

// Accepts null and then shows nothing, so the result of RefusalText() can be passed on unchecked.
void TPluginConfigForm::confirm(const char* text) {
    if (text == nullptr) {
        return;
    }
    dialogs_.messageBox(this, text, "Confirm", platform::MessageIcon::None,
                        platform::MessageButtons::Ok);
}

void TPluginConfigForm::FillPluginList() {
    // Clearing also drops the selection, so a plug-in must be picked again after a refill. A
    // folder that cannot be read yields no names and leaves the list empty.
    PluginList->clear();
    for (const std::string& name : PluginFilesIn(host_.PluginFolder())) {
        PluginList->addItem(QString::fromStdString(name));
    }
}

// Rows count from 1 while the table's own indexes count from 0, hence row - 1. The table owns the
// new items and deletes those they replace.
void TPluginConfigForm::writeRow(int row, int slot) {
    const TPluginInfo info = host_.GetPluginInfo(slot);
    PluginGrid->setItem(row - 1, kColumnFileName,
                        new QTableWidgetItem(QString::fromStdString(info.FileName)));
    PluginGrid->setItem(row - 1, kColumnDescription,
                        new QTableWidgetItem(QString::fromStdString(info.Description)));
    PluginGrid->setItem(row - 1, kColumnExtensions,
                        new QTableWidgetItem(QString::fromStdString(info.Extensions)));
}

void TPluginConfigForm::FillPluginGrid() {
    PluginGrid->setUpdatesEnabled(false);
    // Removes the cells but keeps the rows and headers, so the row count stays at kGridRows.
    PluginGrid->clearContents();
    PluginGrid->setUpdatesEnabled(true);
    loadedCount_ = 0;
    for (int slot = 0; slot < kPluginSlots; ++slot) {
        if (host_.PluginRecord(slot) != nullptr) {
            // Free slots leave no gap: with slots 0 and 2 occupied, slot 0 goes to row 1 and slot
            // 2 to row 2.
            writeRow(++loadedCount_, slot);
        }
    }
}

// Returns a row counted from 1, or -1 without a selection. The row may be an empty one.
int TPluginConfigForm::selectedRow() const {
    const QList<QTableWidgetSelectionRange> ranges = PluginGrid->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow() + 1;
}

QString TPluginConfigForm::selectedFileName() const {
    const int row = selectedRow();
    // An empty row has no item, so selecting one gives an empty name, just like no selection.
    const QTableWidgetItem* cell = row > 0 ? PluginGrid->item(row - 1, kColumnFileName) : nullptr;
    return cell != nullptr ? cell->text() : QString();
}

namespace {

// The refusal each LoadPlugin and UnloadPlugin result is answered with.
const char* RefusalText(int result) {
    // One switch serves both operations because the load failures (1 to 5) and unload failures (6
    // to 8) do not overlap.
    switch (result) {
    case kLoadOutputNotReady:
        return "Load denied : Output plug-in is not ready";
    case kLoadAlreadyLoaded:
        return "Load denied : Already loaded before";
    case kLoadNoFreeSlot:
        return "Load denied : Max. number of plug-ins loaded";
    case kLoadLibraryFailed:
        return "Load denied : Unknown Error";
    case kLoadNotAPlugin:
        return "Load denied : Not a valid Winamp 2 input plug-in";
    case kUnloadReleaseFailed:
        return "Cannot unload : Unknown Error";
    case kUnloadNotLoaded:
        return "Cannot unload : Plug-in is not loaded";
    case kUnloadInUse:
        return "Cannot unload : Plug-in is in use";
    default:
        return nullptr;
    }
}

} // namespace

void TPluginConfigForm::btnLoadClick() {
    // The current item can be unselected, for instance when it merely has the focus, so the
    // selection is tested separately below.
    const QListWidgetItem* item = PluginList->currentItem();
    if (PluginList->count() == 0) {
        confirm("No plug-in to load");
    } else if (item == nullptr || !item->isSelected()) {
        confirm("Select plug-in to load first");
    } else if (const int result = host_.LoadPlugin(item->text().toStdString()); result != kLoadOk) {
        confirm(RefusalText(result));
    } else {
        // The new plug-in is appended after the filled rows, whatever slot it got. If slots 0 and
        // 2 are loaded, the next one takes slot 1 but appears in row 3, until the grid is rebuilt.
        writeRow(++loadedCount_, host_.FindPlugin(item->text().toStdString()));
        notifyChanged();
    }
}

void TPluginConfigForm::btnUnloadClick() {
    // Name and row are read before unloading, since removeRow() still needs the row afterwards.
    const QString name = selectedFileName();
    const int row = selectedRow();
    if (loadedCount_ == 0) {
        confirm("No plug-ins are loaded");
    } else if (name.isEmpty()) {
        confirm("Select plug-in to unload first");
    } else if (const int result = host_.UnloadPlugin(name.toStdString()); result != kUnloadOk) {
        confirm(RefusalText(result));
    } else {
        removeRow(row);
        notifyChanged();
    }
}

// The last filled row is emptied alone; any other row rebuilds the grid.
void TPluginConfigForm::removeRow(int row) {
    // Removing a row in the middle would leave a gap, so the grid is refilled from the host. This
    // needs the slot to be free already, which is why it follows the unload.
    if (row != loadedCount_) {
        FillPluginGrid();
        return;
    }
    for (int column : {kColumnFileName, kColumnDescription, kColumnExtensions}) {
        // takeItem hands ownership to the caller, so the cell must be deleted here. With three
        // rows filled, removing row 3 empties table index 2 and the count drops to 2.
        delete PluginGrid->takeItem(row - 1, column);
    }
    --loadedCount_;
}

void TPluginConfigForm::notifyChanged() {
    // Calling an empty std::function would throw, and the constructor's default handler is empty.
    if (changed_) {
        changed_(PluginFirst->isChecked());
    }
}

// Refuses with the caller's texts when nothing is loaded or selected; otherwise calls the
// plug-in's own box with this form as parent.
void TPluginConfigForm::querySelected(const char* noneLoaded, const char* noneSelected,
                                      bool configure) {
    if (loadedCount_ == 0) {
        confirm(noneLoaded);
        return;
    }
    const QString name = selectedFileName();
    if (name.isEmpty()) {
        confirm(noneSelected);
        return;
    }
    // The slot is looked up by name because row and slot may differ. If the name is not found,
    // index -1 gives a null record and nothing is called.
    if (In_Module* record = host_.PluginRecord(host_.FindPlugin(name.toStdString()))) {
        (configure ? record->Config : record->About)(static_cast<QWidget*>(this));
    }
}

void TPluginConfigForm::btnAboutClick() {
    querySelected("No plug-ins to query are loaded", "Select plug-in to query first", false);
}

void TPluginConfigForm::btnConfigureClick() {
    querySelected("No plug-ins to configure are loaded", "Select plug-in to configure first", true);
}

void TPluginConfigForm::btnCloseClick() {
    close();
}

void TPluginConfigForm::PluginFirstClick() {
    const bool checked = PluginFirst->isChecked();
    // The player is told by a posted message, with the new state in the last argument, while the
    // handler is called directly.
    platform::MessageWindow::postMessage(playerWindow_, player::WM_PluginFirst, 0, checked ? 1 : 0);
    notifyChanged();
}

} // namespace cadenzo::plugins
