#pragma once
// Bytes of media structures built in memory for the reader tests, and a
// source that counts what a reader takes from it.

#include "mediainfo/ByteSource.h"
#include "mediainfo/ReplayGain.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cadenzo::mediainfo {

// Failures show the figures, not the record's bytes.
inline void PrintTo(const TReplayGain& gain, std::ostream* out) {
    const auto figure = [out](const char* name, const std::optional<double>& value) {
        *out << name << '=';
        if (value) {
            *out << *value;
        } else {
            *out << "none";
        }
    };
    figure("trackGain", gain.TrackGainDb);
    figure(" trackPeak", gain.TrackPeak);
    figure(" albumGain", gain.AlbumGainDb);
    figure(" albumPeak", gain.AlbumPeak);
}

} // namespace cadenzo::mediainfo

namespace cadenzo::mediainfo::testbytes {

using Bytes = std::vector<uint8_t>;

// Built out of line: GCC 12 at -O3 takes some inlined appends of short
// literals for overflows (-Wstringop-overflow).
void putU16LE(Bytes& out, uint16_t v);
void putU32LE(Bytes& out, uint32_t v);
void putText(Bytes& out, const std::string& text);

// A Vorbis comment list: vendor length and text, the count (as given, or the
// number of comments), and each comment after its length.
Bytes commentList(const std::string& vendor, const std::vector<std::string>& comments,
                  std::optional<uint32_t> storedCount = std::nullopt);

// An ID3v2.4 tag of `bodySize` zero bytes after its header (and a footer when
// the flag says so).
Bytes id3v2Tag(uint32_t bodySize, uint8_t flags = 0);

// Serves a buffer and counts the bytes and the reads asked of it.
class CountingSource final : public ByteSource {
public:
    explicit CountingSource(const Bytes& bytes) : inner_(bytes) {}
    int64_t size() const override { return inner_.size(); }
    size_t readAt(int64_t offset, void* dst, size_t count) override {
        ++reads;
        bytesAsked += count;
        return inner_.readAt(offset, dst, count);
    }
    size_t reads = 0;
    size_t bytesAsked = 0;

private:
    MemorySource inner_;
};

} // namespace cadenzo::mediainfo::testbytes
