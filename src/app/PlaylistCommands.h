#pragma once
// The main window's commands that fill and prune the playlist: open files
// (replacing the list and playing the first), add files, take dropped files,
// save the list to a .lst file and load one, remove rows, delete their files
// to the trash, and open a file's folder. An M3U, M3U8 or PLS list that is
// opened, added, dropped or loaded becomes the entries it lists. Dialogs,
// boxes and the shell come through the platform layer, so tests answer them
// from a script.
//
// Threads: UI thread. Opening, adding, loading and deleting serve pending
// messages between rows, so other commands may run in the middle; every step
// looks at the list as it is at that moment.

#include "playlist/PlaylistRow.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace cadenzo::playlist {
class PlaylistModel;
}
namespace cadenzo::platform {
class Dialogs;
class Shell;
} // namespace cadenzo::platform

namespace cadenzo::app {

class PlaybackController;

inline constexpr const char* kAudioFilter =
    "所有音频格式(mp1,mp2,mp3,ogg,wav,wma,flac,opus,m4a,m4b)|"
    "*.mp1;*.mp2;*.mp3;*.ogg;*.wav;*.wma;*.flac;*.opus;*.m4a;*.m4b|"
    "Mp3音频文件(mp1,mp2,mp3)|*.mp1;*.mp2;*.mp3|OGG Vobis(ogg)|*.ogg|"
    "Wave音频文件(wav)|*.wav|Windows Media Audio(wma)|*.wma|"
    "FLAC无损音频(flac)|*.flac|Opus音频(opus)|*.opus|MPEG-4音频(m4a,m4b)|*.m4a;*.m4b";
inline constexpr const char* kPlaylistFilter = "播放列表（.lst）|*.lst";
inline constexpr const char* kPlaylistExtension = ".lst";
// The save dialog also offers an M3U8 list for other players; the extension
// follows the entry chosen.
inline constexpr const char* kSavePlaylistFilter =
    "播放列表（.lst）|*.lst|M3U8播放列表（.m3u8）|*.m3u8";
inline constexpr const char* kM3u8Extension = ".m3u8";
// The load dialog also offers the lists other players write.
inline constexpr const char* kLoadPlaylistFilter =
    "播放列表（.lst）|*.lst|所有播放列表（.lst, .m3u, .m3u8, .pls）|*.lst;*.m3u;*.m3u8;*.pls";

// `name` with its extension replaced by `extension` (appended when it has
// none): "mylist.txt" gives "mylist.lst".
std::string WithExtension(const std::string& name, const std::string& extension);

// The folder part of a path, up to and including its last '/'.
std::string FolderPart(const std::string& path);

// Where CurrentIndex goes when the row at `removed` is deleted.
int32_t IndexAfterRemoval(int32_t currentIndex, int removed);

class PlaylistCommands {
public:
    // What the playlist window's list says about its selection.
    struct ListSelection {
        std::function<std::vector<int>()> selectedRows; // ascending
        std::function<int()> itemIndex;                 // the current row, -1 none
    };

    // Its boxes and file dialogs come from `dialogs`, the trash and the
    // file manager from `shell`.
    PlaylistCommands(QWidget* owner, playlist::PlaylistModel& playlist,
                     PlaybackController& playback, platform::Dialogs& dialogs,
                     platform::Shell& shell);

    void setListSelection(ListSelection list) { list_ = std::move(list); }

    void Open();                                            // AT_Open
    void Add();                                             // AT_Add
    void AddDropped(const std::vector<std::string>& paths); // HandleDropFiles
    void Save();                                            // N16Click
    void Load();                                            // N17Click
    void Delete();                                          // AT_Del
    void DeleteFromDisk();                                  // AT_Delete
    void Browse();                                          // MI_BrowseClick

    // Writes `lines` (each then ended by CR LF) to a file the user names,
    // its extension made `extension`, asking before a file is replaced. A
    // write that fails leaves the old file as it was and shows "Unable to
    // write to <name>" in the standard error box.
    void SaveLinesWithDialog(const std::string& extension, const std::string& filter,
                             const std::vector<std::string>& lines);
    // The lines of a file the user picks; false when cancelled or unreadable.
    // A name that does not exist gives no lines and true.
    bool LoadLinesWithDialog(const std::string& filter, std::vector<std::string>& lines);

private:
    // The files the user chose, those that cannot become rows left out with
    // a box that says why.
    std::vector<std::string> askForAudioFiles();
    // Asks for a file name with `filter`, gives it the extension
    // `extensionOf` names for the filter pair chosen, asks before a file is
    // replaced, and writes what `bytesFor` makes for that pair, whole or not
    // at all (a box says so).
    void saveWithDialog(const std::string& filter,
                        const std::function<std::string(int filter)>& extensionOf,
                        const std::function<std::string(int filter)>& bytesFor);
    // The one file the user picks with `filter`; false when cancelled.
    bool chooseListFile(const std::string& filter, std::string& chosen);
    // The lines of the .lst file at `path`: none when it does not exist,
    // false when it cannot be read.
    static bool readListLines(const std::string& path, std::vector<std::string>& lines);
    void appendFiles(const std::vector<std::string>& files);
    std::vector<int> selectedRows() const;

    // A row the user was asked about, and where it was last seen.
    struct ConfirmedRow {
        playlist::RowId id;
        int at;
    };
    // Finds `rows` anew after the list changed under them, in one pass:
    // the rows that went away are dropped, the others ordered by where they
    // are now.
    void relocate(std::vector<ConfirmedRow>& rows) const;

    QWidget* owner_;
    platform::Dialogs& dialogs_;
    platform::Shell& shell_;
    playlist::PlaylistModel& playlist_;
    PlaybackController& playback_;
    ListSelection list_;
};

} // namespace cadenzo::app
