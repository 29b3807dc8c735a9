/*
 * Builds a menu of checkable code pages and keeps the readers' code page, the checked item and the
 * stored setting in step. LoadSetting carries the stored value to the readers and the menu; a
 * click runs Choose, which updates the readers, then the menu, then the settings file.
 */
#include "app/CodePageMenu.h"

#include "app/Settings.h"
#include "mediainfo/TextCodec.h"
#include "platform/ErrorHandler.h"
#include "platform/IniFile.h"

#include <QActionGroup>

namespace cadenzo::app {

namespace {

struct CodePageName {
    int codePage;
    const char* language;
    const char* encoding;
};

constexpr CodePageName kCodePageNames[] = {
    {936, "简体中文", "GBK"},           {950, "繁体中文", "Big5"},
    {932, "日文", "Shift-JIS"},         {949, "韩文", "EUC-KR"},
    {1250, "中欧语言", "Windows-1250"}, {1251, "西里尔文", "Windows-1251"},
    {1252, "西欧语言", "Windows-1252"},
};

} // namespace

QString CodePageCaption(int codePage) {
    for (const CodePageName& name : kCodePageNames) {
        if (name.codePage == codePage) {
            // The two-string arg fills %1 and %2 together, leaving %3 for the number: 950 gives
            // "繁体中文 (Big5, 950)".
            return QStringLiteral("%1 (%2, %3)")
                .arg(QString::fromUtf8(name.language), QString::fromUtf8(name.encoding))
                .arg(codePage);
        }
    }
    return QString::number(codePage);
}

int ReadCodePage(const platform::IniFile& ini) {
    const int codePage =
        ini.readInteger(kSectionSetting, kKeyCodePage, mediainfo::kDefaultLegacyCodePage);
    return mediainfo::isLegacyCodePage(codePage) ? codePage : mediainfo::kDefaultLegacyCodePage;
}

CodePageMenu::CodePageMenu(platform::IniFile& settings, QWidget* parent)
    : QMenu(QString::fromUtf8(kCodePageMenuCaption), parent), settings_(settings),
      group_(new QActionGroup(this)) {
    for (const mediainfo::LegacyCodePage& page : mediainfo::kLegacyCodePages) {
        const int codePage = page.number;
        QAction* action = addAction(CodePageCaption(codePage));
        action->setCheckable(true);
        action->setData(codePage);
        // The group is exclusive by default, so checking one item unchecks the previous one.
        group_->addAction(action);
        connect(action, &QAction::triggered, this, [this, codePage] { Choose(codePage); });
    }
}

void CodePageMenu::LoadSetting() {
    const int codePage = ReadCodePage(settings_);
    mediainfo::setLegacyCodePage(codePage);
    // setChecked does not emit triggered, so loading never runs Choose or writes the setting back.
    item(codePage)->setChecked(true);
}

void CodePageMenu::Choose(int codePage) {
    // A refused page leaves the checked item and the stored setting as they were.
    if (!mediainfo::setLegacyCodePage(codePage)) {
        return;
    }
    item(codePage)->setChecked(true);
    // The write comes last, so if it fails the choice still holds for this run.
    platform::RunGuarded(parentWidget(), [this, codePage] {
        settings_.writeInteger(kSectionSetting, kKeyCodePage, codePage);
    });
}

QAction* CodePageMenu::item(int codePage) const {
    for (QAction* action : group_->actions()) {
        if (action->data().toInt() == codePage) {
            return action;
        }
    }
    return nullptr;
}

} // namespace cadenzo::app
