#pragma once
// The APE tag (version 2, or 1) that some taggers put at the end of an MPEG
// audio file: a 32-byte footer at the very end, or right before an ID3v1 tag,
// naming the size and count of the items before it; each item a value size,
// flags, a key ending in a zero byte and the value. Only the loudness items
// (REPLAYGAIN_TRACK_GAIN and its kin, in any letter case, text values) are
// kept.
//
// The footer is read, then the items in one read; every size is checked
// against the tag before it is used. A footer whose sizes do not fit the file
// or whose count could not fit its items is no tag; an item running past the
// tag's end ends the walk, keeping the items before it.
//
// One instance is reused for many files; every Read starts from Reset. Not
// thread-safe: one thread uses an instance at a time.

#include "mediainfo/ByteSource.h"
#include "mediainfo/ReplayGain.h"

#include <cstdint>

namespace cadenzo::mediainfo {

class TApeTag {
public:
    static constexpr int64_t kFooterBytes = 32;
    // Tags larger than this (a cover picture in the tag) are not read.
    static constexpr int64_t kMaxTagBytes = 1 << 20;

    TApeTag() { Reset(); }

    // True when a well-formed footer was found; its items are then walked.
    bool Read(ByteSource& source);
    void Reset();

    bool Present() const { return present_; }
    // 1000 or 2000, as stored.
    uint32_t Version() const { return version_; }
    // The items and the footer, as the footer states (a header in front is
    // not counted).
    int64_t TagSize() const { return tagSize_; }
    // The footer's item count, and how many items were walked whole.
    uint32_t ItemCount() const { return itemCount_; }
    uint32_t ItemsRead() const { return itemsRead_; }
    const TReplayGain& ReplayGain() const { return gain_; }

private:
    void walkItems(const uint8_t* items, size_t bytes);

    bool present_;
    uint32_t version_;
    int64_t tagSize_;
    uint32_t itemCount_;
    uint32_t itemsRead_;
    TReplayGain gain_;
};

} // namespace cadenzo::mediainfo
