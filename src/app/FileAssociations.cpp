#include "app/FileAssociations.h"

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace cadenzo::app {
namespace {

constexpr const char* kDesktopFileName = "cadenzo.desktop";
constexpr const char* kMimePackageName = "cadenzo-mp1.xml";
constexpr const char* kDefaultsSection = "Default Applications";
// Types an earlier registration claimed that are not only audio: video/mpeg
// also names *.mpg, *.mpeg and *.vob, videos the player refuses.
constexpr const char* kFormerlyClaimedTypes[] = {"video/mpeg"};
// Playlists of other players: the program opens them, so the desktop may
// offer it for them, but their defaults stay the user's.
constexpr const char* kPlaylistMimeTypes[] = {"audio/x-mpegurl", "audio/x-scpls"};

std::runtime_error WriteFailure(const std::string& name) {
    return std::runtime_error("Failed to set data for '" + name + "'");
}

// A desktop entry's Exec argument, in two layers as the format reads it
// back: the argument quoted (the characters a quoted argument reserves
// escaped with a backslash, and "%" doubled so no field code is seen), then
// the whole value escaped as every string value is ("\\" for a backslash,
// and the control characters a line cannot hold).
std::string ExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

// The Exec value that starts `program` with the file. GLib, before it will
// launch an entry, looks for the program by the line's first word as it is
// written, "%%" and all, and drops the entry when no such file exists; so a
// program whose path holds "%" is handed to the shell as an argument, where
// the doubled "%" is read back as the format says.
std::string ExecValue(const std::string& program) {
    if (program.find('%') == std::string::npos) {
        return ExecArgument(program) + " %f";
    }
    return "/bin/sh -c " + ExecArgument("exec \"$0\" \"$@\"") + " " + ExecArgument(program) + " %f";
}

void WriteWhole(const std::string& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (!platform::replaceFileContents(path, text)) {
        throw WriteFailure(path);
    }
}

// Runs a cache tool of the desktop when it is installed; the program does
// not wait for it.
void Refresh(const char* tool, const std::string& folder) {
    const QString program = QStandardPaths::findExecutable(QString::fromUtf8(tool));
    if (!program.isEmpty()) {
        QProcess::startDetached(program, {QString::fromStdString(folder)});
    }
}

std::string DataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) {
        return data;
    }
    return QDir::homePath().toStdString() + "/.local/share";
}

std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) {
        return config;
    }
    return QDir::homePath().toStdString() + "/.config";
}

} // namespace

const std::vector<FileTypeAssociation>& AudioFileTypes() {
    static const std::vector<FileTypeAssociation> types{
        // clang-format off
        {".mp1", {"audio/mpeg"}},
        {".mp2", {"audio/mp2"}},
        {".mp3", {"audio/mpeg"}},
        {".ogg", {"audio/ogg", "audio/x-vorbis+ogg"}},
        {".wav", {"audio/x-wav"}},
        {".wma", {"audio/x-ms-wma"}},
        {".flac", {"audio/flac"}},
        {".opus", {"audio/x-opus+ogg"}},
        {".m4a", {"audio/mp4"}},
        {".m4b", {"audio/x-m4b"}},
        // clang-format on
    };
    return types;
}

AssociationFolders AssociationFolders::OfUser() {
    const std::string data = DataHome();
    return {data + "/applications", data + "/mime/packages", ConfigHome() + "/mimeapps.list"};
}

std::string DesktopEntryText(const std::string& programFolder) {
    std::string mimeTypes;
    std::vector<std::string> seen;
    for (const FileTypeAssociation& type : AudioFileTypes()) {
        for (const char* mime : type.mimeTypes) {
            if (std::find(seen.begin(), seen.end(), mime) == seen.end()) {
                seen.emplace_back(mime);
                mimeTypes += std::string(mime) + ";";
            }
        }
    }
    for (const char* mime : kPlaylistMimeTypes) {
        mimeTypes += std::string(mime) + ";";
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Cadenzo\n"
           "GenericName=Audio Player\n"
           "Comment=Play MP3, Ogg Vorbis, WAV and WMA files\n"
           "Exec=" +
           ExecValue(programFolder + "/cadenzo") +
           "\n"
           "Icon=audio-x-generic\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Audio;Player;\n"
           "MimeType=" +
           mimeTypes + "\n";
}

std::string Mp1MimePackageText() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"audio/mpeg\">\n"
           "    <glob pattern=\"*.mp1\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

void RegisterFileTypes(const std::string& programFolder, const AssociationFolders& folders,
                       DesktopEntrySource entry) {
    const bool writeEntry = entry == DesktopEntrySource::WrittenForThisCopy;
    if (writeEntry) {
        WriteWhole(folders.applications + "/" + kDesktopFileName, DesktopEntryText(programFolder));
        WriteWhole(folders.mimePackages + "/" + kMimePackageName, Mp1MimePackageText());
    }

    // A new mimeapps.list starts with its section, so the file keeps the
    // plain line ends the desktop's readers expect.
    struct stat status {};
    if (::stat(folders.mimeappsList.c_str(), &status) != 0) {
        WriteWhole(folders.mimeappsList, std::string("[") + kDefaultsSection + "]\n");
    }
    platform::IniFile mimeapps(folders.mimeappsList);
    for (const FileTypeAssociation& type : AudioFileTypes()) {
        for (const char* mime : type.mimeTypes) {
            try {
                mimeapps.writeString(kDefaultsSection, mime, kDesktopFileName);
            } catch (const platform::IniWriteError&) {
                throw WriteFailure(mime);
            }
        }
    }
    // Such a default goes back to the desktop's choice, unless the user has
    // since given it to another application.
    for (const char* mime : kFormerlyClaimedTypes) {
        if (mimeapps.readString(kDefaultsSection, mime, "") == kDesktopFileName) {
            try {
                mimeapps.deleteKey(kDefaultsSection, mime);
            } catch (const platform::IniWriteError&) {
                throw WriteFailure(mime);
            }
        }
    }
    // The desktop's notice that associations changed. The caches of an
    // installed entry are the package manager's to refresh.
    if (writeEntry) {
        Refresh("update-mime-database", std::filesystem::path(folders.mimePackages).parent_path());
        Refresh("update-desktop-database", folders.applications);
    }
}

} // namespace cadenzo::app
