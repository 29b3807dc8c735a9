// WAV files through libsndfile: PCM of 8 to 32 bits and 32/64-bit float, read
// as 16-bit data (8-bit files play as 16-bit data, float is clipped).
#include "decode/Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sndfile.h>
#include <vector>

namespace cadenzo::engine {

namespace {

// The read cursor behind libsndfile's callbacks, handed to them as their user pointer. It borrows
// the source: WavDecoder owns both objects, and the source stays at the same address when its
// unique_ptr is moved there.
struct VirtualFile {
    ByteSource* source = nullptr;
    sf_count_t position = 0;
};

sf_count_t vGetLength(void* user) {
    return static_cast<VirtualFile*>(user)->source->size();
}

// Resolves the target from the start, the cursor or the end, and refuses one before byte 0 without
// moving the cursor. With a size of 1000, offset -4 from SEEK_END gives 996.
sf_count_t vSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<VirtualFile*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->source->size();
    sf_count_t target = base + offset;
    if (target < 0)
        return -1;
    f->position = target;
    return target;
}

sf_count_t vRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<VirtualFile*>(user);
    if (count <= 0)
        return 0;
    // The cursor moves by what was really read, so a short read at the end of the file leaves it
    // where the data stopped.
    size_t n = f->source->readAt(f->position, ptr, static_cast<size_t>(count));
    f->position += static_cast<sf_count_t>(n);
    return static_cast<sf_count_t>(n);
}

sf_count_t vWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t vTell(void* user) {
    return static_cast<VirtualFile*>(user)->position;
}

class WavDecoder final : public Decoder {
public:
    WavDecoder(std::unique_ptr<ByteSource> source, std::unique_ptr<VirtualFile> file, SNDFILE* sf,
               const SF_INFO& info)
        : source_(std::move(source)), file_(std::move(file)), sf_(sf), info_(info) {
        int sub = info.format & SF_FORMAT_SUBMASK;
        isFloat_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    }
    // Runs before the members are destroyed, so the cursor and the source still exist should
    // libsndfile call back while closing.
    ~WavDecoder() override { sf_close(sf_); }

    PcmFormat format() const override {
        return {static_cast<uint32_t>(info_.samplerate), static_cast<uint32_t>(info_.channels)};
    }
    int64_t lengthFrames() const override { return info_.frames; }

    // Returns whole frames, not samples; `out` must hold `frames` times the channel count. 0
    // stands for the end of the data and for a read error alike.
    size_t read(int16_t* out, size_t frames) override {
        if (!isFloat_) {
            sf_count_t n = sf_readf_short(sf_, out, static_cast<sf_count_t>(frames));
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
        // Float data: full scale is 1.0, limited rather than wrapped (the
        // library's own float-to-short conversion does not scale).
        const size_t ch = static_cast<size_t>(info_.channels);
        scratch_.resize(frames * ch);
        sf_count_t n = sf_readf_float(sf_, scratch_.data(), static_cast<sf_count_t>(frames));
        if (n <= 0)
            return 0;
        for (size_t i = 0; i < static_cast<size_t>(n) * ch; ++i) {
            // 0.5 becomes 16384, while 1.0 scales to 32768, one more than int16_t holds, and is
            // limited to 32767. The limiting must come before the cast.
            float v = std::clamp(scratch_[i] * 32768.0f, -32768.0f, 32767.0f);
            out[i] = static_cast<int16_t>(std::lrintf(v));
        }
        return static_cast<size_t>(n);
    }

    // The frame just past the last one is a valid target; reading there yields 0 frames.
    bool seek(int64_t frame) override {
        if (frame < 0 || frame > info_.frames)
            return false;
        return sf_seek(sf_, frame, SEEK_SET) == frame;
    }

    int64_t filePosition() const override { return file_->position; }
    int64_t fileSize() const override { return source_->size(); }

    // Builds "KEY=value" entries, each closed by a NUL, such as "TITLE=A\0ARTIST=B\0"; missing and
    // empty fields are left out, so a file without tags gives an empty string.
    std::string tags() const override {
        static const struct {
            int id;
            const char* key;
        } kTags[] = {{SF_STR_TITLE, "TITLE"},
                     {SF_STR_ARTIST, "ARTIST"},
                     {SF_STR_ALBUM, "ALBUM"},
                     {SF_STR_DATE, "DATE"},
                     {SF_STR_COMMENT, "COMMENT"},
                     {SF_STR_GENRE, "GENRE"},
                     {SF_STR_TRACKNUMBER, "TRACKNUMBER"}};
        std::string out;
        for (const auto& t : kTags) {
            const char* value = sf_get_string(sf_, t.id);
            if (value != nullptr && *value != '\0') {
                out += t.key;
                out += '=';
                out += value;
                out += '\0';
            }
        }
        return out;
    }

private:
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<VirtualFile> file_;
    SNDFILE* sf_;
    SF_INFO info_;
    bool isFloat_ = false;
    std::vector<float> scratch_;
};

// The format tag of the "fmt " chunk, or -1 when none is found near the start.
int wavFormatTag(ByteSource& source) {
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE".
    int64_t position = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        // Eight bytes of chunk header plus the first two of its body, which in a "fmt " chunk are
        // the tag. Other chunks need only the eight, so a short last chunk does not fail the walk
        // early.
        uint8_t head[10];
        size_t got = source.readAt(position, head, sizeof head);
        if (got < 8)
            return -1;
        uint32_t size = head[4] | (head[5] << 8) | (head[6] << 16) | (uint32_t(head[7]) << 24);
        if (std::memcmp(head, "fmt ", 4) == 0)
            return size >= 2 && got == sizeof head ? head[8] | (head[9] << 8) : -1;
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14. The sum is
        // 64-bit, so a huge size cannot wrap back to an earlier position.
        position += 8 + static_cast<int64_t>(size) + (size & 1);
    }
    return -1;
}

bool looksLikeWav(ByteSource& source) {
    uint8_t head[12];
    if (source.readAt(0, head, sizeof head) != sizeof head)
        return false;
    return (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

} // namespace

// Takes `source` over only on success; on each error return the caller still owns it and `decoder`
// is unchanged.
int openWavDecoder(std::unique_ptr<ByteSource>& source, DecoderPtr& decoder) {
    if (!looksLikeWav(*source))
        return BASS_ERROR_FILE_FORMAT;
    SF_VIRTUAL_IO io{vGetLength, vSeek, vRead, vWrite, vTell};
    auto file = std::make_unique<VirtualFile>();
    file->source = source.get();
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, file.get());
    if (sf == nullptr) {
        // A RIFF/WAVE file libsndfile refuses: compressed data of a kind we do
        // not play, or a damaged header.
        constexpr int kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;
        int tag = wavFormatTag(*source);
        bool otherCodec = tag >= 0 && tag != kPcm && tag != kFloat && tag != kExtensible;
        return otherCodec ? BASS_ERROR_CODEC : BASS_ERROR_FILE_DAMAGED;
    }
    int major = info.format & SF_FORMAT_TYPEMASK;
    int sub = info.format & SF_FORMAT_SUBMASK;
    bool wavContainer =
        major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
    bool pcm = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16 ||
               sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT ||
               sub == SF_FORMAT_DOUBLE;
    // The limits checked here are what lets the decoder cast channels and rate to unsigned and
    // size its scratch buffer without checks of its own.
    if (!wavContainer || !pcm || info.channels < 1 || info.channels > 8 || info.samplerate < 1000 ||
        info.samplerate > 384000 || info.frames < 0) {
        // No WavDecoder owns the handle yet, so it has to be closed by hand, while the cursor it
        // reads through is still alive.
        sf_close(sf);
        return wavContainer && !pcm ? BASS_ERROR_CODEC : BASS_ERROR_FILE_DAMAGED;
    }
    decoder = std::make_unique<WavDecoder>(std::move(source), std::move(file), sf, info);
    return BASS_OK;
}

} // namespace cadenzo::engine
