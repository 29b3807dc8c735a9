// Feeds arbitrary bytes to the MPEG-4 audio reader and touches every result;
// the same bytes go to the AAC descriptor parsers on their own, which the
// reader only reaches through a well-formed box tree.
#include "GainCheck.h"
#include "mediainfo/AacConfig.h"
#include "mediainfo/Mp4Info.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace cadenzo::mediainfo;

// Drives three parsers over the same bytes, each into its own fresh object, so a parse that
// reports failure does not keep the next from running. The file reader's answers are checked
// against its return value and a contradiction aborts; the two descriptor parsers are only
// exercised, their results being read when they report success.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source({data, size});
    TMp4Info info;
    const bool read = info.Read(source);
    const double duration = info.Duration();
    if (read != info.Valid() || std::isnan(duration) || duration < 0 ||
        (!read && (info.FileSize() != 0 || duration != 0 || !info.Codec().empty()))) {
        std::abort();
    }
    // Stricter than the test above, which lets zero pass: a successful read must give a duration
    // above zero.
    if (read && (info.SampleRate() == 0 || info.Channels() == 0 || !(duration > 0))) {
        std::abort();
    }
    cadenzo::fuzzing::checkGain(info.ReplayGain());
    if (!read && !info.ReplayGain().Empty()) {
        std::abort();
    }
    // The store to a volatile has to happen, so the sum of the getters' values must really be
    // computed.
    volatile size_t sink =
        info.FileSize() + info.SampleRate() + info.Channels() + info.BitsPerSample() +
        info.BitRate() + info.AvgBitRate() + info.MaxBitRate() + info.MediaDataBytes() +
        info.MovieTimescale() + info.MovieDuration() + info.MediaTimescale() +
        info.MediaDuration() + size_t(info.EditMediaTime()) + info.EditDuration() +
        info.AudioObjectType() + info.Sbr() + info.ParametricStereo() + info.MovieFirst() +
        info.Codec().size() + info.Title().size() + info.Artist().size() + info.Album().size() +
        info.Year().size() + info.Genre().size() + info.GenreCode() + info.Track() +
        info.TrackTotal() + info.Comment().size() + info.HasCoverArt();

    TEsDescriptor esds;
    // Both descriptor parsers get the input from its first byte, whatever the file reader made of
    // it.
    if (ParseEsdsBody({data, size}, esds)) {
        sink = sink + esds.ObjectTypeIndication + esds.AvgBitRate + esds.IsAac() +
               esds.AudioConfig.OutputSampleRate() + esds.AudioConfig.OutputChannels();
    }
    TAudioSpecificConfig asc;
    if (ParseAudioSpecificConfig({data, size}, asc)) {
        sink = sink + asc.OutputSampleRate() + asc.OutputChannels() + asc.CoreObjectType;
    }
    (void)sink;
    return 0;
}
