/*
 * Turns a WavSpec into WAV bytes through the shared writer and prepares each player test's
 * surroundings. SetUp puts the scripted dialogs in scope, wav() writes input into the fixture's
 * folder, and makePlayer() hands the same dialogs to the player it builds; TearDown ends their
 * scope.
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
    // The channel number is ignored, so all channels carry the same signal.
    return cadenzo::testing::makeWav(format, spec.frames, [&](size_t frame, int) {
        const double phase = 2.0 * std::numbers::pi * spec.frequency * double(frame) / spec.rate;
        return spec.frequency > 0 ? spec.amplitude * std::sin(phase) : 0.0;
    });
}

std::vector<uint8_t> readFile(const std::string& path) {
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
    // A fatal failure here skips the test body, but TearDown still runs, with scoped_ empty.
    ASSERT_TRUE(folder_.valid());
    scoped_ = std::make_unique<platform::ScopedDialogs>(dialogs_);
}

void PlayerTest::TearDown() {
    scoped_.reset();
}

std::unique_ptr<player::TAudioPlayer>
PlayerTest::makePlayer(std::optional<std::string> libraryFolder,
                       std::unique_ptr<player::TPluginHost> host) {
    // Only an absent folder falls back to LibraryFolder(); an empty string is passed on as given.
    return std::make_unique<player::TAudioPlayer>(
        nullptr, dialogs_, libraryFolder ? *libraryFolder : player::LibraryFolder(),
        std::move(host));
}

std::string PlayerTest::path(const std::string& name) const {
    return folder_.file(name);
}

std::string PlayerTest::wav(const std::string& name, const WavSpec& spec) {
    const std::string file = path(name);
    // A failed write is recorded without ending the test, and the path is returned regardless.
    EXPECT_TRUE(writeFile(file, makeWav(spec))) << file;
    return file;
}

} // namespace cadenzo::playertest
