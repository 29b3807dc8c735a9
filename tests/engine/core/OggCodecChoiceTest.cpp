// The Ogg decoders each take their own codec's streams and hand the others
// on, so the opener list reaches the right one whatever the file is named:
// streams built here from their first two header packets.

#include "decode/Decoder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <string>
#include <vector>

using namespace cadenzo::engine;

namespace {

// An Ogg stream of the given packets, the first on a page of its own.
std::vector<uint8_t> oggStream(const std::vector<std::string>& packets) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, 7);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < packets.size(); ++i) {
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
        packet.bytes = static_cast<long>(packets[i].size());
        packet.b_o_s = i == 0;
        packet.packetno = static_cast<ogg_int64_t>(i);
        ogg_stream_packetin(&stream, &packet);
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) != 0) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    }
    ogg_stream_clear(&stream);
    return out;
}

std::string bytes(const char* data, size_t size) {
    return std::string(data, size);
}

TEST(OggCodecChoice, EachOggDecoderTakesOnlyItsOwnCodec) {
    const std::string opusHead = bytes("OpusHead\x01\x02\x38\x01\x80\xbb\0\0\0\0\0", 19);
    const std::string opusTags = bytes("OpusTags\x04\0\0\0test\0\0\0\0", 20);
    // Ogg FLAC's first packet: its mapping header, then fLaC and STREAMINFO.
    std::string flacHead = bytes("\x7F"
                                 "FLAC\x01\x00\x00\x01"
                                 "fLaC\x00\x00\x00\x22",
                                 17);
    flacHead.append(34, '\0');
    const std::string speexHead = bytes("Speex   1.2.1", 13) + std::string(67, '\0');
    struct Row {
        const char* name;
        std::vector<uint8_t> stream;
        int vorbis; // what the Ogg Vorbis opener says
        int opus;   // what the Ogg Opus opener says
    };
    const Row rows[] = {
        {"opus", oggStream({opusHead, opusTags}), BASS_ERROR_FILE_FORMAT, -1},
        {"flac", oggStream({flacHead, std::string(8, '\0')}), BASS_ERROR_FILE_FORMAT,
         BASS_ERROR_FILE_FORMAT},
        {"speex", oggStream({speexHead, std::string(8, '\0')}), BASS_ERROR_CODEC,
         BASS_ERROR_FILE_FORMAT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ByteSource> source =
            memorySource(row.stream.data(), static_cast<int64_t>(row.stream.size()));
        DecoderPtr decoder;
        EXPECT_EQ(openOggVorbisDecoder(source, decoder), row.vorbis);
        ASSERT_NE(source, nullptr) << "the source is handed back for the next decoder";
        if (row.opus >= 0) {
            EXPECT_EQ(openOggOpusDecoder(source, decoder), row.opus);
            ASSERT_NE(source, nullptr);
        }
    }
}

} // namespace
