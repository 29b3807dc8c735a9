// What the main window's controls do: the spectrum and the position bar,
// the volume controls, pause and the two stops, the tray, the playlist
// window's toggle, moving the window, drops and the small windows.

#include "app/FileAssociations.h"
#include "app/MainWindow.h"
#include "app/PlaylistCommands.h"
#include "app/SmallWindows.h"
#include "app/Volume.h"
#include "platform/ErrorHandler.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolders.h"
#include "platform/SystemMove.h"
#include "playlist/DroppedItems.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistWindow.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

namespace cadenzo::app {

bool TFm_Main::drawingVisible() const {
    // Nothing is drawn for a window nobody can see.
    return isVisible() && !isMinimized() && mainWindowShown_;
}

void TFm_Main::DisplayFFTBand(const player::TBandOut& levels) {
    if (!spectrum_ || !drawingVisible()) {
        return;
    }
    spectrum_->Draw(levels);
    GaugePaintBox->showFrame(spectrum_->Frame());
}

void TFm_Main::ShowBackground() {
    if (!spectrum_) {
        return;
    }
    // Only an actual change is drawn: a stopped player erases once, not on
    // every tick.
    if (GaugePaintBox->frame() != spectrum_->Background()) {
        spectrum_->Clear();
        GaugePaintBox->showFrame(spectrum_->Background());
    }
}

void TFm_Main::RPBMouseDown(int x, Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        seekTo(PositionAtClick(x, RPB->width(), RPB->maximum()));
    }
}

bool TFm_Main::seekTo(int milliseconds) {
    return controller_.seekTo(milliseconds);
}

void TFm_Main::showVolumeHint() {
    PB->setToolTip(QString::fromStdString(VolumeHint(controller_.playerVolume())));
}

void TFm_Main::PBMouseDown(int x, Qt::MouseButton button) {
    if (button == Qt::LeftButton && controller_.hasPlayer()) {
        controller_.setBarVolume(VolumeAtClick(x, PB->width()));
        showVolumeHint();
    }
}

void TFm_Main::setVolumeLevel(int level) {
    if (controller_.hasPlayer()) {
        controller_.setVolumeLevel(level);
        showVolumeHint();
    }
}

void TFm_Main::volumeUpClick() {
    controller_.volumeUp();
}

void TFm_Main::volumeDownClick() {
    controller_.volumeDown();
}

void TFm_Main::handleMouseWheel(int delta) {
    if (controller_.wheel(delta)) {
        showVolumeHint();
    }
}

void TFm_Main::toggleMute() {
    if (!controller_.hasPlayer()) {
        return;
    }
    const QString text =
        controller_.toggleMute() ? QStringLiteral("恢复音量") : QStringLiteral("静音");
    Label2->setToolTip(text);
    N7->setText(text);
}

// The texts of a pause, a resume and a stop follow the controller's news
// (playbackPaused and the others), whoever sent the command.
void TFm_Main::togglePause() {
    controller_.pauseOrResume();
}

void TFm_Main::stopPlayback() {
    controller_.stop();
}

void TFm_Main::stopOrStart() {
    switch (controller_.stopOrStart()) {
    case StopOrStartResult::Nothing:
        break;
    case StopOrStartResult::Stopped:
        N3->setText(QStringLiteral("开始播放"));
        ShowBackground();
        break;
    case StopOrStartResult::Started:
        N3->setText(QStringLiteral("停止播放"));
        break;
    }
}

void TFm_Main::Img_ListClick() {
    if (!list_) {
        return;
    }
    const bool showing = list_->isVisible();
    list_->setVisible(!showing);
    listVisible_ = !showing;
    Img_ListMouseEnter();
    platform::RunGuarded(
        this, [this] { settings_.writeBool(kSectionSetting, kKeyShowList, listVisible_); });
}

void TFm_Main::Img_ListMouseEnter() {
    // Read afresh each time: the playlist window also closes by its own "x".
    const bool showing = list_ && list_->isVisible();
    Img_List->setToolTip(showing ? QStringLiteral("关闭播放列表") : QStringLiteral("显示播放列表"));
}

void TFm_Main::hideToTray() {
    mainWindowShown_ = false;
    if (list_) {
        list_->hide();
    }
    // Without a tray the window goes to the taskbar instead, so that it can
    // always be brought back.
    if (TI) {
        hide();
    } else {
        showMinimized();
    }
    drawingVisibilityChanged();
}

void TFm_Main::restoreFromTray() {
    // Marked shown first: showNormal's state change must not restore again.
    mainWindowShown_ = true;
    showNormal();
    raise();
    activateWindow();
    if (list_) {
        list_->setVisible(listVisible_);
    }
    drawingVisibilityChanged();
}

void TFm_Main::TIClick() {
    if (mainWindowShown_) {
        hideToTray();
    } else {
        restoreFromTray();
    }
}

void TFm_Main::openAbout() {
    if (about_) {
        return;
    }
    about_ = new TFm_About();
    if (const QScreen* screen = this->screen()) {
        about_->move(screen->geometry().center() - about_->rect().center());
    }
    about_->show();
}

void TFm_Main::N13Click() {
    platform::RunGuarded(this, [] {
        const std::string folder = platform::programFolder();
        RegisterFileTypes(folder, AssociationFolders::OfUser(),
                          platform::isSystemInstall(folder)
                              ? DesktopEntrySource::Installed
                              : DesktopEntrySource::WrittenForThisCopy);
    });
}

void TFm_Main::FormMouseDown(QPoint position) {
    listFollowsSystemMove_ = false;
    if (platform::StartSystemMove(*this)) {
        listFollowsSystemMove_ =
            list_ && list_->isVisible() && list_->pos() == DockedListPlace(geometry());
        return;
    }
    MainDragPress(drag_, position);
}

void TFm_Main::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (listFollowsSystemMove_ && list_) {
        list_->move(DockedListPlace(geometry()));
    }
}

void TFm_Main::FormMouseMove(QPoint position) {
    const QRect listPlace = list_ ? list_->geometry() : QRect();
    const DragResult moved = MainDragMove(drag_, position, geometry(), listPlace, workArea_);
    move(moved.mainTopLeft);
    if (list_ && moved.listTopLeft != listPlace.topLeft()) {
        list_->move(moved.listTopLeft);
    }
}

void TFm_Main::FormMouseUp() {
    MainDragRelease(drag_);
}

void TFm_Main::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FormMouseDown(event->position().toPoint());
    }
}

void TFm_Main::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && drag_.Dragging) {
        FormMouseMove(event->position().toPoint());
    }
}

void TFm_Main::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FormMouseUp();
    }
}

void TFm_Main::wheelEvent(QWheelEvent* event) {
    // A sideways scroll, or the end-of-scroll event of a touchpad, turns
    // nothing toward the user: it leaves the volume and Config.Ini alone.
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    handleMouseWheel(delta);
    event->accept();
}

void TFm_Main::contextMenuEvent(QContextMenuEvent* event) {
    PM_Main->popup(event->globalPos());
}

void TFm_Main::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void TFm_Main::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        playlist::TakeDroppedPaths(this, playlist::LocalPaths(event->mimeData()->urls()),
                                   [this](const auto& paths) { commands_->AddDropped(paths); });
    }
}

} // namespace cadenzo::app
