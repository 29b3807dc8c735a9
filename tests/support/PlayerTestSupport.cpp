/*
 * Supplies the player tests with generated audio files and with the fixture they run on. A spec
 * becomes WAV bytes through the shared writer, and the fixture stores them in its own temporary
 * folder and hands back the path. Setup chooses the dummy audio driver before a player can open a
 * device, then installs the scripted dialogs that the players are also given directly. Teardown
 * removes that installation while the script object is still alive.
 */
#include "PlayerTestSupport.h"

#include "EnginePin.h"
#include "WavFile.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>

namespace cadenzo::playertest {

std::vector<uint8_t> makeWav(const WavSpec& spec) {
    cadenzo::testing::WavFormat format;
    format.rate = spec.rate;
    format.channels = spec.channels;
    format.formatTag = spec.formatTag;
    format.chunkBeforeFormat = spec.chunkBeforeFormat;
    return cadenzo::testing::makeWav(format, spec.frames, [&](size_t frame, int) {
        // The channel is ignored, so every channel carries the same samples; 1000 Hz at a rate of
        // 44100 repeats every 44.1 frames.
        const double phase = 2.0 * std::numbers::pi * spec.frequency * double(frame) / spec.rate;
        return spec.frequency > 0 ? spec.amplitude * std::sin(phase) : 0.0;
    });
}

std::vector<uint8_t> withTxxxTag(const std::vector<std::pair<std::string, std::string>>& frames,
                                 const std::vector<uint8_t>& audio) {
    std::vector<uint8_t> body;
    for (const auto& [description, value] : frames) {
        // Encoding 0, the description and its terminator, the value.
        const size_t size = 1 + description.size() + 1 + value.size();
        for (const char c : std::string("TXXX")) {
            body.push_back(static_cast<uint8_t>(c));
        }
        for (const int shift : {24, 16, 8, 0}) {
            body.push_back(static_cast<uint8_t>(size >> shift)); // plain in v2.3
        }
        // Two zero flag bytes, then the encoding byte that the size above already counts.
        body.insert(body.end(), {0, 0, 0});
        body.insert(body.end(), description.begin(), description.end());
        body.push_back(0);
        body.insert(body.end(), value.begin(), value.end());
    }
    std::vector<uint8_t> tag = {'I', 'D', '3', 3, 0, 0};
    for (const int shift : {21, 14, 7, 0}) {
        // Seven bits go into each byte, so a 200-byte body is written as 0, 0, 1, 72 (128 + 72).
        // The ten header bytes are not counted.
        tag.push_back(static_cast<uint8_t>((body.size() >> shift) & 0x7F)); // syncsafe
    }
    tag.insert(tag.end(), body.begin(), body.end());
    tag.insert(tag.end(), audio.begin(), audio.end());
    return tag;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string engineDataFile(const std::string& name) {
    return std::string(CADENZO_TEST_DATA_DIR) + "/engine/" + name;
}

std::string mediaDataFile(const std::string& name) {
    return std::string(CADENZO_TEST_DATA_DIR) + "/media/" + name;
}

void PlayerTest::SetUp() {
    // SDL reads its driver when the device opens, which the player does.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_TRUE(cadenzo::testing::kEngineLibrariesPinned)
        << "cannot load the engine from " << player::LibraryFolder();
    ASSERT_TRUE(folder_.valid());
    scoped_ = std::make_unique<platform::ScopedDialogs>(dialogs_);
}

void PlayerTest::TearDown() {
    scoped_.reset();
}

std::unique_ptr<player::TAudioPlayer>
PlayerTest::makePlayer(std::optional<std::string> libraryFolder,
                       std::unique_ptr<player::TPluginHost> host) {
    // Only an absent folder selects the default; an empty string is passed on as given.
    return std::make_unique<player::TAudioPlayer>(
        nullptr, dialogs_, libraryFolder ? *libraryFolder : player::LibraryFolder(),
        std::move(host));
}

std::string PlayerTest::path(const std::string& name) const {
    return folder_.file(name);
}

std::string PlayerTest::wav(const std::string& name, const WavSpec& spec) {
    const std::string file = path(name);
    EXPECT_TRUE(writeFile(file, makeWav(spec))) << file;
    return file;
}

} // namespace cadenzo::playertest
