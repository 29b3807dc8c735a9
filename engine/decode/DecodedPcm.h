// Decoded 16-bit frames waiting to be handed out, and the read loop that
// hands them out in stream order. Shared by the decoders that get their
// samples a packet at a time (MPEG audio, Ogg Vorbis, WMA).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cadenzo::engine {

struct DecodedPcm {
    std::vector<int16_t> samples; // interleaved
    size_t readFrames = 0;        // frames of `samples` already handed out or skipped
    int64_t start = 0;            // decoder sample index of the first frame in `samples`

    // Drops what is left, before the next packet is decoded into `samples`.
    void clear() {
        samples.clear();
        readFrames = 0;
    }
};

// Copies up to `frames` frames into `out`. `position` counts the frames handed
// out so far and advances with them; the frame wanted next is the decoder's
// sample `position + offset`. Decoded frames before it are skipped; a gap
// before the next decoded frame (samples a damaged packet lost) is filled with
// silence so the timing holds. Stops at `limit` frames of position (when it is
// not negative) or when `refill`, which decodes more into `pcm`, returns false.
template <class Refill>
size_t readAligned(DecodedPcm& pcm, size_t channels, int16_t* out, size_t frames, int64_t& position,
                   int64_t limit, int64_t offset, Refill&& refill) {
    size_t produced = 0;
    while (produced < frames) {
        if (limit >= 0 && position >= limit)
            break;
        size_t want = frames - produced;
        if (limit >= 0)
            want = static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(want), limit - position));
        const int64_t needed = position + offset;
        const size_t available = pcm.samples.size() / channels - pcm.readFrames;
        if (available == 0) {
            if (!refill())
                break;
            continue;
        }
        const int64_t at = pcm.start + static_cast<int64_t>(pcm.readFrames);
        if (at < needed) {
            pcm.readFrames += static_cast<size_t>(
                std::min<int64_t>(static_cast<int64_t>(available), needed - at));
            continue;
        }
        if (at > needed) {
            const size_t gap =
                static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), at - needed));
            std::fill(out + produced * channels, out + (produced + gap) * channels, int16_t{0});
            produced += gap;
            position += static_cast<int64_t>(gap);
            continue;
        }
        const size_t n = std::min(available, want);
        std::memcpy(out + produced * channels, pcm.samples.data() + pcm.readFrames * channels,
                    n * channels * sizeof(int16_t));
        pcm.readFrames += n;
        produced += n;
        position += static_cast<int64_t>(n);
    }
    return produced;
}

} // namespace cadenzo::engine
