#pragma once
// Shared by the player's tests: WAV files written into a temporary folder,
// the fixture that answers every box from a script and plays through SDL's
// dummy driver, and waiting helpers.

#include "FileTestSupport.h"
#include "QtTestSupport.h"
#include "platform/Dialogs.h"
#include "platform/ScriptedDialogs.h"
#include "player/AudioPlayer.h"

#include <QTimer>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cadenzo::playertest {

// A 16-bit PCM WAV (or, with formatTag, a header naming another format).
struct WavSpec {
    uint32_t rate = 44100;
    uint16_t channels = 2;
    size_t frames = 44100;
    double frequency = 1000; // Hz; 0: silence
    double amplitude = 0.8;  // of full scale
    uint16_t formatTag = 1;  // 1: PCM
    // A chunk between "WAVE" and "fmt ": readers that expect the canonical
    // header reject the file, decoders that walk chunks accept it.
    bool chunkBeforeFormat = false;
};

std::vector<uint8_t> makeWav(const WavSpec& spec);
// `audio` behind an ID3v2.3 tag of TXXX frames (description, value; Latin-1
// text), as taggers store ReplayGain figures in MPEG audio files.
std::vector<uint8_t> withTxxxTag(const std::vector<std::pair<std::string, std::string>>& frames,
                                 const std::vector<uint8_t>& audio);
using cadenzo::testing::writeFile;
std::vector<uint8_t> readFile(const std::string& path);
std::string engineDataFile(const std::string& name);
std::string mediaDataFile(const std::string& name);

// Every test plays through SDL's dummy driver and answers boxes from a
// script; files go into a folder of its own.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The real engine from Codex/ beside the test program, unless a folder
    // is given.
    std::unique_ptr<player::TAudioPlayer>
    makePlayer(std::optional<std::string> libraryFolder = std::nullopt,
               std::unique_ptr<player::TPluginHost> host = nullptr);

    // Writes a WAV into the test's folder and returns its path.
    std::string wav(const std::string& name, const WavSpec& spec = {});
    std::string path(const std::string& name) const;

    const std::vector<platform::ShownBox>& boxes() const { return dialogs_.boxes(); }

    platform::ScriptedDialogs dialogs_;

private:
    std::unique_ptr<platform::ScopedDialogs> scoped_;
    cadenzo::testing::TempFolder folder_;
};

using cadenzo::testing::waitUntil;

} // namespace cadenzo::playertest
