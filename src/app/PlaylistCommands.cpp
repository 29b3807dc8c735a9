/*
 * Turns the user's commands and drops into changes of the playlist model and calls on the playback
 * controller. Open and Load get their input first and clear the old rows afterwards, so a
 * cancelled dialog changes nothing. Both ways of saving pass through saveWithDialog, which takes
 * the extension and the bytes as callbacks. Both ways of removing rows go from the last to the
 * first and adjust the current index before each row leaves. Loops that serve pending messages run
 * over local copies, because the model can change under them.
 */
#include "app/PlaylistCommands.h"

#include "app/PlaybackController.h"
#include "platform/AtomicFile.h"
#include "platform/Dialogs.h"
#include "platform/ErrorHandler.h"
#include "platform/PendingMessages.h"
#include "platform/RegularFile.h"
#include "platform/Shell.h"
#include "playlist/DroppedItems.h"
#include "playlist/ListFileRows.h"
#include "playlist/MediaInfo.h"
#include "playlist/PlaylistEntry.h"
#include "playlist/PlaylistModel.h"
#include "playlist/StoredPlaylist.h"

#include <QUrl>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

namespace cadenzo::app {
namespace {

// Anything stat can reach that is not a folder counts. stat follows symbolic links, so a dangling
// link counts as absent.
bool FileExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

} // namespace

std::string WithExtension(const std::string& name, const std::string& extension) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder name: in "/a.b/list" the dot is at 2 and the
    // slash at 4, so the extension is appended, giving "/a.b/list.lst".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        return name.substr(0, dot) + extension;
    }
    return name + extension;
}

std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/a/b.mp3" gives "/a/"; a bare name gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int32_t IndexAfterRemoval(int32_t currentIndex, int removed) {
    // With current index 3, removing row 1 or row 3 gives 2, while removing row 5 leaves 3. Index
    // 0 stays 0 even when row 0 goes, and a negative index is left alone.
    return removed <= currentIndex && currentIndex > 0 ? currentIndex - 1 : currentIndex;
}

PlaylistCommands::PlaylistCommands(QWidget* owner, playlist::PlaylistModel& playlist,
                                   PlaybackController& playback, platform::Dialogs& dialogs,
                                   platform::Shell& shell)
    : owner_(owner), dialogs_(dialogs), shell_(shell), playlist_(playlist), playback_(playback) {}

std::vector<int> PlaylistCommands::selectedRows() const {
    // Calling an empty std::function would throw, so an unset callback reads as no selection.
    return list_.selectedRows ? list_.selectedRows() : std::vector<int>{};
}

std::vector<std::string> PlaylistCommands::askForAudioFiles() {
    std::vector<std::string> files =
        dialogs_.openFiles(owner_, platform::OpenFilesRequest{"", kAudioFilter, "", true});
    // A chosen file that cannot become a row is not dropped without a word.
    std::vector<std::string> refused;
    // The predicate also collects what it rejects, so one pass both filters the files and fills
    // the list for the box.
    std::erase_if(files, [&refused](const std::string& file) {
        if (!playlist::HoldsLineBreak(file)) {
            return false;
        }
        refused.push_back(file);
        return true;
    });
    if (!refused.empty()) {
        dialogs_.messageBox(owner_, playlist::LineBreakRefusalText(refused), "Warning",
                            platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    }
    return files;
}

void PlaylistCommands::appendFiles(const std::vector<std::string>& files) {
    playlist::TMediaInfo mediaInfo;
    for (const std::string& file : files) {
        playlist::AppendFileRows(playlist_, mediaInfo, file, owner_);
        // Another command may run here and change the playlist; files is the caller's own list, so
        // the loop carries on with the remaining names.
        platform::processPendingMessages();
    }
}

void PlaylistCommands::Open() {
    const std::vector<std::string> files = askForAudioFiles();
    if (files.empty()) {
        return;
    }
    // Reached with at least one usable file, so cancelling, or choosing nothing but refused files,
    // keeps the old list.
    playlist_.clear();
    appendFiles(files);
    playback_.PlayEntry(0);
}

void PlaylistCommands::Add() {
    const std::vector<std::string> files = askForAudioFiles();
    if (!files.empty()) {
        appendFiles(files);
    }
}

void PlaylistCommands::AddDropped(const std::vector<std::string>& paths) {
    // One folder among the paths sends the whole drop, plain files included, through
    // AppendDroppedItems.
    if (playlist::HoldsFolder(paths)) {
        playlist::AppendDroppedItems(playlist_, paths);
        return;
    }
    playlist::TMediaInfo mediaInfo;
    for (const std::string& path : paths) {
        if (playlist::IsDroppableFile(path)) {
            playlist::AppendFileRows(playlist_, mediaInfo, path, owner_);
        }
    }
}

void PlaylistCommands::SaveLinesWithDialog(const std::string& extension, const std::string& filter,
                                           const std::vector<std::string>& lines) {
    // The callbacks ignore the filter index, since the caller fixed one extension. Capturing by
    // reference is fine because saveWithDialog calls them before it returns.
    saveWithDialog(
        filter, [&extension](int) { return extension; },
        [&lines](int) {
            std::string bytes;
            for (const std::string& line : lines) {
                bytes += line;
                bytes += "\r\n";
            }
            return bytes;
        });
}

void PlaylistCommands::saveWithDialog(const std::string& filter,
                                      const std::function<std::string(int filter)>& extensionOf,
                                      const std::function<std::string(int filter)>& bytesFor) {
    int chosenFilter = 0;
    platform::SaveFileRequest request{"", filter, "", "", false};
    // The dialog reports the chosen filter pair through this pointer; 0, the first pair, stands if
    // it writes nothing.
    request.selectedFilter = &chosenFilter;
    const std::optional<std::string> chosen = dialogs_.saveFile(owner_, request);
    if (!chosen) {
        return;
    }
    // The extension is settled before the existence test, so the question names the file that will
    // really be written: "mix.txt" saved as .lst asks about "mix.lst".
    const std::string name = WithExtension(*chosen, extensionOf(chosenFilter));
    if (FileExists(name)) {
        const std::string text = "This folder already contains a file named\r[" +
                                 std::string(playlist::FileNamePart(name)) +
                                 "]\rWould you like to replace the existing file?";
        if (dialogs_.messageBox(owner_, text, "Warning", platform::MessageIcon::Warning,
                                platform::MessageButtons::YesNo) != platform::DialogButton::Yes) {
            return;
        }
    }
    // Written whole or not at all, like the stored playlist: a refused write
    // leaves the old file as it was, and the user is told, as for the
    // settings file.
    if (!platform::replaceFileContents(name, bytesFor(chosenFilter))) {
        platform::ShowException(owner_, std::runtime_error("Unable to write to " + name));
    }
}

bool PlaylistCommands::LoadLinesWithDialog(const std::string& filter,
                                           std::vector<std::string>& lines) {
    std::string chosen;
    return chooseListFile(filter, chosen) && readListLines(chosen, lines);
}

bool PlaylistCommands::chooseListFile(const std::string& filter, std::string& chosen) {
    const std::vector<std::string> files =
        dialogs_.openFiles(owner_, platform::OpenFilesRequest{"", filter, "", false});
    if (files.empty()) {
        return false;
    }
    chosen = files.front();
    return true;
}

bool PlaylistCommands::readListLines(const std::string& path, std::vector<std::string>& lines) {
    // Cleared first, so the caller's old lines do not survive a missing or unreadable file.
    lines.clear();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return true; // a typed name that does not exist: no lines
    }
    // The result serves just as a test of readability; the lines come from a separate read below.
    if (!platform::readRegularFile(path)) {
        return false;
    }
    lines = playlist::ReadPlaylistLines(path);
    return true;
}

void PlaylistCommands::Save() {
    if (playlist_.count() == 0) {
        return;
    }
    // Filter pairs count from 0, and .m3u8 is the second pair of kSavePlaylistFilter; reordering
    // that string means changing this number.
    constexpr int kM3u8Filter = 1;
    saveWithDialog(
        kSavePlaylistFilter,
        [](int filter) { return filter == kM3u8Filter ? kM3u8Extension : kPlaylistExtension; },
        [this](int filter) {
            if (filter == kM3u8Filter) {
                return playlist::M3u8Text(playlist_.entries());
            }
            std::string bytes;
            for (const playlist::PlaylistRow& row : playlist_.rows()) {
                bytes += playlist::RowToLine(row);
                bytes += "\r\n";
            }
            return bytes;
        });
}

void PlaylistCommands::Load() {
    std::string chosen;
    if (!chooseListFile(kLoadPlaylistFilter, chosen)) {
        return;
    }
    // Another player's list becomes its entries, read from its own text.
    if (const std::optional<playlist::ListFile> list = playlist::ReadListFile(chosen)) {
        playlist_.clear();
        playlist::ReportSkippedAddresses(playlist::AppendListFileEntries(playlist_, *list), owner_);
    } else {
        std::vector<std::string> lines;
        // Read before the clear below, so an unreadable file leaves the current playlist
        // untouched.
        if (!readListLines(chosen, lines)) {
            return;
        }
        playlist_.clear();
        for (const std::string& line : lines) {
            if (!line.empty()) {
                playlist_.append(playlist::LineToEntry(line));
                platform::processPendingMessages();
            }
        }
    }
    // An empty file leaves no rows, and a command run while messages were served may have removed
    // them, so there may be nothing to play.
    if (playlist_.count() > 0) {
        playback_.PlayEntry(0);
    }
}

void PlaylistCommands::Delete() {
    const std::vector<int> rows = selectedRows();
    // selectedRows is ascending, so walking backwards keeps the rows still to come in place. With
    // rows 1 and 3 selected and index 3 current, removing 3 gives 2, then removing 1 gives 1.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (*row < playlist_.count()) {
            playback_.setCurrentIndex(IndexAfterRemoval(playback_.currentIndex(), *row));
            playlist_.removeRowsAt({*row});
        }
    }
}

void PlaylistCommands::DeleteFromDisk() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        return;
    }
    // Whatever runs while the question is open or messages are served (a
    // Delete, a drag, an open, a load) may shift the rows, so the rows
    // asked about are followed by their identity from here on: only their
    // files go to the trash, and a row that went away meanwhile is skipped.
    std::vector<ConfirmedRow> confirmed;
    confirmed.reserve(rows.size());
    for (const int row : rows) {
        // The selection comes from the list window, so a row past the end of the model is left out
        // before its id is asked for.
        if (row < playlist_.count()) {
            confirmed.push_back({playlist_.rowId(row), row});
        }
    }
    if (confirmed.empty()) {
        return;
    }
    const std::string text =
        confirmed.size() == 1
            ? "你确定要从硬盘上删除 [" + playlist_.entry(confirmed.front().at).Title + "] ？"
            : std::string("你确定要从硬盘上删除这些文件吗？");
    if (dialogs_.messageBox(owner_, text, "Confirm", platform::MessageIcon::Question,
                            platform::MessageButtons::YesNo) != platform::DialogButton::Yes) {
        return;
    }
    // From the last row to the first, so that a row removed here never
    // shifts the rows still to come.
    while (!confirmed.empty()) {
        const ConfirmedRow& last = confirmed.back();
        // The range tests come first so that rowId is asked only about an existing row; the id
        // then tells whether the same row is still there.
        if (last.at < 0 || last.at >= playlist_.count() || playlist_.rowId(last.at) != last.id) {
            // If rows 2 and 5 were confirmed and row 0 has since gone, this makes them 1 and 4.
            // Rows that vanished are dropped, so the loop either finds a match on the next turn or
            // ends.
            relocate(confirmed);
            continue;
        }
        // Copied because pop_back ends the life of the element last refers to.
        const int at = last.at;
        confirmed.pop_back();
        const std::string path(playlist_.row(at).path());
        // A file that is already gone needs no trash: its row simply goes.
        if (!FileExists(path) || shell_.moveToTrash(path)) {
            playback_.setCurrentIndex(IndexAfterRemoval(playback_.currentIndex(), at));
            playlist_.removeRowsAt({at});
        }
        platform::processPendingMessages();
    }
}

void PlaylistCommands::relocate(std::vector<ConfirmedRow>& rows) const {
    std::vector<playlist::RowId> ids;
    ids.reserve(rows.size());
    for (const ConfirmedRow& row : rows) {
        ids.push_back(row.id);
    }
    // The loop below relies on now[i] answering ids[i], with a negative number for a row that is
    // gone.
    const std::vector<int> now = playlist_.indicesOfRows(ids);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].at = now[i];
    }
    std::erase_if(rows, [](const ConfirmedRow& row) { return row.at < 0; });
    // A drag may have changed the order, and the caller takes rows from the back, so the highest
    // position must be last again.
    std::sort(rows.begin(), rows.end(),
              [](const ConfirmedRow& a, const ConfirmedRow& b) { return a.at < b.at; });
}

void PlaylistCommands::Browse() {
    if (playlist_.count() == 0) {
        return;
    }
    int row = list_.itemIndex ? list_.itemIndex() : -1;
    // Without a current row, or with one out of range, the first row's folder is opened; the list
    // is known not to be empty here.
    if (row < 0 || row >= playlist_.count()) {
        row = 0;
    }
    const std::string folder = FolderPart(playlist_.entry(row).Path);
    shell_.openUrl(QUrl::fromLocalFile(QString::fromStdString(folder))
                       .toString(QUrl::FullyEncoded)
                       .toStdString());
}

} // namespace cadenzo::app
