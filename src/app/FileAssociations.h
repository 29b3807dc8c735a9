#pragma once
// Making Cadenzo the desktop's handler of its audio file types: a
// desktop entry cadenzo.desktop in the user's applications folder naming the
// program beside which it runs, Cadenzo set as the default application of
// each type in the user's mimeapps.list, a small MIME package that gives
// *.mp1 the type audio/mpeg (the shared database knows no type for it), and
// then the desktop's caches refreshed when their tools are installed.
// An installed copy brings its own desktop entry and MIME package in
// share/, so for it only the defaults are written.
//
// Threads: UI thread.

#include <string>
#include <vector>

namespace cadenzo::app {

struct FileTypeAssociation {
    const char* extension;              // ".mp3"
    std::vector<const char*> mimeTypes; // as the MIME database names them
};

// The audio types, in the order they are registered.
const std::vector<FileTypeAssociation>& AudioFileTypes();

struct AssociationFolders {
    std::string applications; // $XDG_DATA_HOME/applications
    std::string mimePackages; // $XDG_DATA_HOME/mime/packages
    std::string mimeappsList; // $XDG_CONFIG_HOME/mimeapps.list
    // The user's.
    static AssociationFolders OfUser();
};

// The text of cadenzo.desktop for a program in `programFolder`: it runs
// programFolder + "/cadenzo" with the file, whatever the running program is
// called.
std::string DesktopEntryText(const std::string& programFolder);

// Where the desktop entry the defaults name comes from.
enum class DesktopEntrySource {
    WrittenForThisCopy, // a portable copy: written into the user's folders
    Installed,          // an installed copy: the one in share/applications
};

// The MIME package that gives *.mp1 its type (the text of cadenzo-mp1.xml).
std::string Mp1MimePackageText();

// Writes the associations (N13Click): for a copy WrittenForThisCopy the
// desktop entry and the MIME package, then for either the defaults in
// mimeapps.list. Raises std::runtime_error "Failed to set data for '<name>'"
// when a file cannot be written, `name` being the MIME type or the file
// concerned; what was written before stays.
void RegisterFileTypes(const std::string& programFolder, const AssociationFolders& folders,
                       DesktopEntrySource entry = DesktopEntrySource::WrittenForThisCopy);

} // namespace cadenzo::app
