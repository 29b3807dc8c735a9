// FileSource serves reads from its cached ends, from a small file read whole,
// from a window fetched where a read fell elsewhere and from the file itself;
// whichever way a read goes, it must deliver what the same bytes held in
// memory deliver.

#include "mediainfo/ByteSource.h"

#include "FileTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace cadenzo::mediainfo;

namespace {

constexpr int64_t kHead = FileSource::kHeadCacheBytes;
constexpr int64_t kTail = FileSource::kTailCacheBytes;
constexpr int64_t kWhole = FileSource::kWholeFileBytes;
constexpr int64_t kWindow = FileSource::kWindowBytes;

// Bytes that differ from their neighbours at every offset up to 64 KiB, so a
// read from a wrong place cannot match by chance.
std::string patternBytes(int64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
    }
    return bytes;
}

struct Read {
    int64_t offset;
    size_t count;
};

// Reads placed on and across every edge the source has: its head, its tail,
// the whole-file limit, a window, the end of the file and beyond.
std::vector<Read> readsAround(int64_t size) {
    const int64_t edges[] = {0, 1, kHead - 10, kHead, kWhole - 10, size - kTail - 1, size - kTail,
                             size - 128, size - 1, size, size + 5, -1,
                             // In the middle of a long file: a window, then reads across its end
                             // and just before its start.
                             size / 2, size / 2 + kWindow - 10, size / 2 - 1};
    const size_t counts[] = {1, 10, 11, 128, 3458, 5000, 70000};
    std::vector<Read> reads;
    for (int64_t offset : edges) {
        for (size_t count : counts) {
            reads.push_back({offset, count});
        }
    }
    return reads;
}

TEST(FileSource, EveryReadDeliversWhatTheFileHolds) {
    cadenzo::testing::TempFolder folder;
    ASSERT_TRUE(folder.valid());
    // Below, at and above each limit, and a file far longer than both ends.
    const int64_t sizes[] = {1,         100,    kTail,      kHead - 1,         kHead,
                             kHead + 1, kWhole, kWhole + 1, kHead + 2 * kTail, 100000};
    for (int64_t size : sizes) {
        const std::string bytes = patternBytes(size);
        const std::string path = folder.file("f" + std::to_string(size));
        ASSERT_TRUE(cadenzo::testing::writeFile(path, bytes));
        MemorySource memory(bytes);
        std::vector<Read> reads = readsAround(size);
        // Which end is fetched first changes what is cached when: both orders.
        for (bool backwards : {false, true}) {
            if (backwards) {
                std::reverse(reads.begin(), reads.end());
            }
            const auto file = FileSource::open(path);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->size(), size);
            for (const Read& r : reads) {
                SCOPED_TRACE("size " + std::to_string(size) + " offset " +
                             std::to_string(r.offset) + " count " + std::to_string(r.count));
                std::vector<uint8_t> fromFile(r.count, 0xEE);
                std::vector<uint8_t> fromMemory(r.count, 0xEE);
                ASSERT_EQ(file->readAt(r.offset, fromFile.data(), r.count),
                          memory.readAt(r.offset, fromMemory.data(), r.count));
                ASSERT_EQ(fromFile, fromMemory);
            }
        }
    }
}

} // namespace
