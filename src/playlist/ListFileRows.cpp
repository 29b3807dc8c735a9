#include "playlist/ListFileRows.h"

#include "platform/Dialogs.h"
#include "platform/PendingMessages.h"
#include "platform/RegularFile.h"
#include "playlist/MediaInfo.h"
#include "playlist/PlaylistModel.h"

#include <chrono>

namespace cadenzo::playlist {
namespace {

// How long rows are appended before the windows are served again.
constexpr std::chrono::milliseconds kServeInterval{10};
constexpr size_t kRowsPerClockCheck = 256;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

std::string SkippedAddressesText(int count) {
    return "Cadenzo 只播放本地文件，已跳过 " + std::to_string(count) + " 个网络地址。";
}

std::optional<ForeignPlaylist> ReadForeignPlaylistFile(const std::string& path) {
    const std::optional<ForeignPlaylistKind> kind = ForeignPlaylistKindOf(path);
    if (!kind) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = platform::readRegularFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return ParseForeignPlaylist(*bytes, *kind, FolderOf(path));
}

void AppendListEntries(PlaylistModel& model, std::vector<PlaylistEntry> entries) {
    using Clock = std::chrono::steady_clock;
    model.reserve(static_cast<size_t>(model.count()) + entries.size());
    std::vector<PlaylistEntry> batch;
    auto lastServed = Clock::now();
    for (size_t i = 0; i < entries.size(); ++i) {
        batch.push_back(std::move(entries[i]));
        if ((i + 1) % kRowsPerClockCheck != 0 || Clock::now() - lastServed < kServeInterval) {
            continue;
        }
        model.appendFrom(batch);
        platform::processPendingMessages();
        lastServed = Clock::now();
    }
    model.appendFrom(batch);
}

bool AppendFileRows(PlaylistModel& model, TMediaInfo& mediaInfo, const std::string& path,
                    QWidget* owner) {
    std::optional<ForeignPlaylist> list = ReadForeignPlaylistFile(path);
    if (!list) {
        model.append(EntryFromFile(mediaInfo, path));
        return false;
    }
    AppendListEntries(model, std::move(list->entries));
    ReportSkippedAddresses(*list, owner);
    return true;
}

void ReportSkippedAddresses(const ForeignPlaylist& list, QWidget* owner) {
    if (list.skippedNetworkEntries > 0) {
        platform::dialogs().messageBox(owner, SkippedAddressesText(list.skippedNetworkEntries),
                                       "Cadenzo", platform::MessageIcon::Information,
                                       platform::MessageButtons::Ok);
    }
}

} // namespace cadenzo::playlist
