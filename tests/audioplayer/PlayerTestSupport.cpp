#include "PlayerTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <numbers>

namespace cadenzo::playertest {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(tag[i]));
    }
}

// Keeps the engine and its add-on mapped for the life of the test program.
// Each player still loads and releases them as the program does, but the
// release no longer unmaps them: SDL and the decoding libraries keep a few
// blocks for the process's life in their own globals, and once those globals
// are unmapped the leak checker can no longer see that the blocks are held.
void PinEngine() {
    for (const char* name : {"/libbass.so", "/libbasswma.so"}) {
        const std::string file = player::LibraryFolder() + name;
        if (dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) {
            ADD_FAILURE() << "cannot load " << file << ": " << dlerror();
        }
    }
}

} // namespace

std::vector<uint8_t> makeWav(const WavSpec& spec) {
    const uint32_t dataBytes = uint32_t(spec.frames) * spec.channels * 2;
    constexpr uint32_t kListChunkBytes = 12; // "LIST", size 4, "INFO"
    std::vector<uint8_t> out;
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes + (spec.chunkBeforeFormat ? kListChunkBytes : 0));
    putTag(out, "WAVE");
    if (spec.chunkBeforeFormat) {
        putTag(out, "LIST");
        put32(out, 4);
        putTag(out, "INFO");
    }
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, spec.formatTag);
    put16(out, spec.channels);
    put32(out, spec.rate);
    put32(out, spec.rate * spec.channels * 2);
    put16(out, spec.channels * 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (size_t frame = 0; frame < spec.frames; ++frame) {
        const double phase = 2.0 * std::numbers::pi * spec.frequency * double(frame) / spec.rate;
        const double value = spec.frequency > 0 ? spec.amplitude * std::sin(phase) : 0.0;
        const auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
        for (int channel = 0; channel < spec.channels; ++channel) {
            put16(out, uint16_t(sample));
        }
    }
    return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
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
    static const bool pinned = (PinEngine(), true);
    (void)pinned;
    ASSERT_TRUE(folder_.isValid());
    scoped_ = std::make_unique<platform::ScopedDialogs>(dialogs_);
}

void PlayerTest::TearDown() {
    scoped_.reset();
}

std::unique_ptr<player::TAudioPlayer>
PlayerTest::makePlayer(std::optional<std::string> libraryFolder,
                       std::unique_ptr<player::TPluginHost> host) {
    return std::make_unique<player::TAudioPlayer>(
        nullptr, dialogs_, libraryFolder ? *libraryFolder : player::LibraryFolder(),
        std::move(host));
}

std::string PlayerTest::path(const std::string& name) const {
    return folder_.filePath(QString::fromStdString(name)).toStdString();
}

std::string PlayerTest::wav(const std::string& name, const WavSpec& spec) {
    const std::string file = path(name);
    writeFile(file, makeWav(spec));
    return file;
}

} // namespace cadenzo::playertest
