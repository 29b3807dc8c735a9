#pragma once
// TAudioPlayer, the program's one player: it owns the sound device, opens one
// file at a time as one channel, keeps the player state, reports lengths and
// positions in milliseconds, sets the volume, notices the end of a channel,
// computes the spectrum bands and applies the sound effects. It reaches the
// engine only through the entry table of EngineLibrary.h and the input
// plug-ins only through TPluginHost. Its errors are shown in its own boxes,
// through the Dialogs its owner gives it; apart from an .OGG file that cannot be opened
// (mediainfo::FileOpenError from Open) nothing is raised to the caller.
//
// Threads: the player lives on the UI thread and every member is touched
// there only. Two engine callbacks run elsewhere: EndSyncProc on the engine's
// sync thread, which touches no member and only posts WM_ChannelEnd to the
// player's hidden window by handle (a post to a window that is gone is
// dropped), and FlangerDSP on the channel's engine thread, which touches only
// the flanger state (see SoundEffects.h). So every change of State happens on
// the UI thread and no lock is needed.
//
// The player keeps the state machine; the open file is a PlayingChannel
// (PlayingChannel.h) that does what each step means for its kind: an engine
// channel (EngineChannel.h) or the plug-in channel (PluginChannel.h), whose
// waits serve pending messages, so timer ticks and other calls may run
// inside Play, Restart, a seek or the end-of-file handling.

#include "mediainfo/StreamInfo.h"
#include "platform/MessageTypes.h"
#include "player/EngineChannel.h"
#include "player/EngineLibrary.h"
#include "player/PlayerTypes.h"
#include "player/PluginChannel.h"
#include "player/PluginHostInterface.h"
#include "player/ReplayGainLevel.h"
#include "player/SoundEffects.h"
#include "player/StreamInformation.h"

#include <functional>
#include <memory>
#include <string>

class QTimer;
class QWidget;

namespace cadenzo::platform {
class Dialogs;
class MessageWindow;
} // namespace cadenzo::platform

namespace cadenzo::player {

inline constexpr const char* kPlayerVersion = "1.2";
inline constexpr const char* kEngineFileName = "libbass.so";
inline constexpr const char* kWmaAddonFileName = "libbasswma.so";
inline constexpr uint32_t kLowestEngineVersion = 0x00080001; // 1.8
inline constexpr uint32_t kDeviceRate = 44100;

class TAudioPlayer final : private TPluginChannelOwner {
public:
    using TNotifyEvent = std::function<void(TAudioPlayer& sender)>;
    using TNotifyPluginEvent =
        std::function<void(TAudioPlayer& sender, uint16_t channels, uint32_t sampleRate)>;
    using TNotifyNewFFTDataEvent =
        std::function<void(TAudioPlayer& sender, const TBandOut& bandOut)>;

    // Binds the engine found in `libraryFolder`, opens and starts the sound
    // device, loads the WMA add-on, prepares the plug-in host (with no host
    // given: the one with every slot empty) and the readers. A step that
    // fails ends the creation there: see DeviceReady and BASSDLLVer. `owner`
    // is the application's main window (may be null): it owns the player's
    // boxes, shown through `dialogs`, and is given to the device. `dialogs`
    // must outlive the player.
    TAudioPlayer(QWidget* owner, platform::Dialogs& dialogs,
                 std::string libraryFolder = LibraryFolder(),
                 std::unique_ptr<TPluginHost> pluginHost = nullptr);
    // Stops what plays, frees the device, releases the libraries and
    // everything the player created.
    ~TAudioPlayer();

    TAudioPlayer(const TAudioPlayer&) = delete;
    TAudioPlayer& operator=(const TAudioPlayer&) = delete;

    // Describes the file, creates its channel and keeps its description;
    // true on success (State becomes Ready). See FileOpenError above.
    bool Open(const std::string& fileName);
    // Starts, restarts from 0 ms or resumes, whichever the state calls for.
    void Play();
    // Starts a stopped channel again from where it is.
    void Restart();
    void Pause();
    void Resume();
    void SetPaused(bool paused);
    void Stop();
    // Whether the bands are seen. While nobody can see them (the window
    // hidden in the tray or minimised) the band timer rests, so a hidden
    // player costs what its sound costs; seen again, the bands go on from
    // the levels they kept, as after a pause.
    void SetBandsShown(bool shown);

    // Length of the open file, and position, in milliseconds.
    uint32_t PlayLength() const;
    uint32_t Position() const;
    // Seeks; ignored beyond the described duration or while Busy.
    void SetPosition(uint32_t milliseconds);

    // 0 to 100 for the current kind of channel; -1 also passes and leaves
    // the device's volume as it was. A plug-in's output is an engine stream,
    // so plug-in channels and streams share one volume: a plug-in track
    // plays at the volume the player was given, and the tracks after it keep
    // that volume.
    int32_t Volume() const;
    void SetVolume(int32_t value);

    // The effects to apply to this and every later channel.
    void SetSoundEffects(TEffectSet set);

    // How loud tracks play under ReplayGain: the open track's channel takes
    // the new factor at once (ReplayGainLevel.h, from the figures in
    // StreamInfo().Gain), and every track opened later its own, on top of
    // the volume, which stays as it is. Off, the default, leaves every
    // channel at unity.
    void SetReplayGain(const TReplayGainSettings& settings);
    const TReplayGainSettings& ReplayGain() const { return replayGain_; }

    // The description of `fileName`, the decoder choice and the claiming
    // plug-in; sets PluginIndex. Raises FileOpenError as Open does.
    TStreamDescription GetStreamInfo(const std::string& fileName);

    TPlayerState State() const { return state_; }
    TChannelKind ChannelKind() const { return current_->Kind(); }
    HCHANNEL Channel() const { return current_->Handle(); }
    bool DeviceReady() const { return deviceReady_; }
    bool WMAReady() const { return wmaReady_; }
    bool DX8EffectReady() const { return dx8EffectReady_; }
    const std::string& Version() const { return version_; }
    // "major.minor" of the engine; empty when the device is not ready.
    const std::string& BASSDLLVer() const { return bassDllVer_; }
    const std::string& StreamPath() const { return streamPath_; }
    const mediainfo::TStreamInfo& StreamInfo() const { return streamInfo_; }
    int PluginIndex() const { return pluginIndex_; }
    bool PluginFirst() const { return pluginFirst_; }
    void SetPluginFirst(bool first) { pluginFirst_ = first; }
    bool Busy() const { return current_->Busy(); }
    // Whether a seek may be asked for now: a stream or WMA file, or a
    // plug-in's file its plug-in can seek in while no start or seek waits.
    bool Seekable() const { return current_->Seekable(); }
    bool OutputStarted() const { return pluginChannel_.OutputStarted(); }
    const TBandOut& BandLevels() const { return bandLevels_; }

    const TSoundEffects& Effects() const { return effects_; }
    const QTimer& BandTimer() const { return *bandTimer_; }
    platform::WindowHandle MessageWindowHandle() const;

    TNotifyEvent OnPlayEnd;
    TNotifyPluginEvent OnPluginStartPlay;
    TNotifyNewFFTDataEvent OnNewFFTData;

    // The end-of-channel callback: posts WM_ChannelEnd to the window whose
    // handle is `user`, naming the channel in wParam. Engine's sync thread.
    static void EndSyncProc(HSYNC handle, HCHANNEL channel, uint32_t data, void* user);

private:
    platform::LResult PlayerWndProc(unsigned message, platform::WParam wParam,
                                    platform::LParam lParam);
    void ShowError(const std::string& message);
    void UpdateBands();
    void releaseChannel();
    void enableBandTimer();
    void applyEffects();
    // Sets the open track's factor on the channel carrying its sound, once
    // there is one (a plug-in's once its output names its stream).
    void applyReplayGain();
    TEffectsApi effectsApi() const;

    // What the plug-in channel asks of the player.
    TPlayerState PlayerState() const override { return state_; }
    void ReapplyVolume() override { SetVolume(streamVolume_); }
    void PluginOutputStarted(const TPlayInfo* info) override;
    void PluginSeekConfirmed() override { enableBandTimer(); }
    void PluginStreamGone() override { effects_.ClearEffectHandles(dx8EffectReady_); }
    void PluginFileEnded() override;

    QWidget* applicationWindow_;
    platform::Dialogs& dialogs_;
    std::unique_ptr<QTimer> bandTimer_;
    std::unique_ptr<platform::MessageWindow> messageWindow_;
    std::unique_ptr<TPluginHost> pluginHost_;
    // The open file: noChannel_, engineChannel_ or pluginChannel_, never null.
    TNoChannel noChannel_;
    std::unique_ptr<TEngineChannel> engineChannel_;
    TPluginChannel pluginChannel_;
    PlayingChannel* current_ = &noChannel_;
    bool bandsShown_ = true;
    bool libraryLoaded_ = false;
    bool hostInitialised_ = false;
    BASS_INFO deviceInfo_{};
    TEffectSet effectSet_ = 0;
    TReplayGainSettings replayGain_;
    TSoundEffects effects_;
    TBandOut bandLevels_{};
    mediainfo::TFileDescriber readers_;
    bool deviceReady_ = false;
    bool wmaReady_ = false;
    int pluginIndex_ = -1;
    bool pluginFirst_ = false;
    std::string version_ = kPlayerVersion;
    std::string bassDllVer_;
    std::string streamPath_;
    mediainfo::TStreamInfo streamInfo_;
    int32_t musicVolume_ = 0;
    int32_t streamVolume_ = 0;
    bool dx8EffectReady_ = false;
    TPlayerState state_ = TPlayerState::Standby;
    std::string libraryFolder_;
};

} // namespace cadenzo::player
