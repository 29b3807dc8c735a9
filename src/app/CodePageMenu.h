#pragma once
// The main menu's choice of the code page that legacy 8-bit tag texts (those
// that are not UTF-8) are decoded from: one checked item among the pages the
// readers know, remembered in Config.Ini (section Setting, key CodePage).
// A choice applies to files described from then on; rows already in the
// playlist keep the texts they were made with.
//
// Threads: UI thread. The readers, which may run on any thread, see the
// choice through mediainfo::legacyCodePage().

#include <QMenu>
#include <string>

class QActionGroup;

namespace cadenzo::platform {
class IniFile;
}

namespace cadenzo::app {

inline constexpr const char* kCodePageMenuCaption = "标签编码";

// The caption of `codePage`'s item, for example "简体中文 (GBK, 936)".
QString CodePageCaption(int codePage);

// The code page `ini` names; a missing key, or a page the readers do not
// know, gives the default 936.
int ReadCodePage(const platform::IniFile& ini);

class CodePageMenu : public QMenu {
    Q_OBJECT

public:
    // The items, in the order of mediainfo::kLegacyCodePages, none checked
    // until LoadSetting.
    CodePageMenu(platform::IniFile& settings, QWidget* parent);

    // Makes the page Config.Ini names the readers' code page and checks its
    // item.
    void LoadSetting();
    // What a click on the item of `codePage` does: the readers use it from
    // now on, Config.Ini remembers it (a write refused is shown in a box) and
    // its item is checked.
    void Choose(int codePage);

    // The item of `codePage`, or nullptr.
    QAction* item(int codePage) const;

private:
    platform::IniFile& settings_;
    QActionGroup* group_;
};

} // namespace cadenzo::app
