/*
 * Turns what the audio file readers hold into JSON objects, one DetailOf overload for each reader
 * or tag type. An overload copies the getters' results under fixed keys and calls the small
 * helpers or other overloads for nested parts such as gains and tags. DetailOfLastReader starts
 * from a file describer, picks the reader that matches its last kind and passes it to the right
 * overload. Nothing is kept between calls, and each call builds a new value. The JSON type keeps
 * insertion order, so the order of the entries here is the order in the output.
 */
#include "ReaderDetail.h"

#include "mediainfo/TextCodec.h"

namespace cadenzo::tools {

using json = nlohmann::ordered_json;
using namespace cadenzo::mediainfo;

namespace {

// Raw byte fields (the encoder tag, the marker) may hold any byte; show them as
// text where they are UTF-8 and keep their bytes visible otherwise.
std::string bytesAsText(const std::string& bytes) {
    // Marker, EncoderTag and EncoderMark pass through here because the library's dump throws, by
    // default, on a string that is not valid UTF-8.
    return legacyToUtf8(bytes);
}

// Copies the fields whether or not Found is set, so the object has the same keys in both cases and
// a reader of the output should look at Found first.
json frameDetail(const MPEGFrame& f) {
    // The library makes an object from this list because each entry is a pair that starts with a
    // string. One entry of another shape would turn the whole result into an array. The same holds
    // for the other lists in these functions.
    return json{
        {"Found", f.Found},
        {"BlockOffset", f.BlockOffset},
        {"FrameLength", f.FrameLength},
        {"HeaderBytes",
         json::array({f.HeaderBytes[0], f.HeaderBytes[1], f.HeaderBytes[2], f.HeaderBytes[3]})},
        {"VersionBits", f.VersionBits},
        {"LayerBits", f.LayerBits},
        {"CrcProtected", f.CrcProtected},
        {"BitRateIndex", f.BitRateIndex},
        {"SampleRateIndex", f.SampleRateIndex},
        {"PaddingFlag", f.PaddingFlag},
        {"PrivateFlag", f.PrivateFlag},
        {"ChannelModeBits", f.ChannelModeBits},
        {"ModeExtensionBits", f.ModeExtensionBits},
        {"CopyrightFlag", f.CopyrightFlag},
        {"OriginalFlag", f.OriginalFlag},
        {"EmphasisBits", f.EmphasisBits},
    };
}

// Each figure, null when not found.
json gainDetail(const TReplayGain& g) {
    // Null keeps a missing figure apart from a real zero: an optional holding 0.0 is written as
    // 0.0, an empty one as null. Both branches are wrapped in json because the conditional
    // operator needs one common type.
    const auto figure = [](const std::optional<double>& v) { return v ? json(*v) : json(nullptr); };
    return json{
        {"TrackGainDb", figure(g.TrackGainDb)},
        {"TrackPeak", figure(g.TrackPeak)},
        {"AlbumGainDb", figure(g.AlbumGainDb)},
        {"AlbumPeak", figure(g.AlbumPeak)},
    };
}

// ItemCount and ItemsRead are separate entries, so a difference between the two stays visible in
// the output. The gains are nested even when no figure was found, and then hold four nulls.
json apeDetail(const TApeTag& t) {
    return json{
        {"Present", t.Present()},     {"Version", t.Version()},
        {"TagSize", t.TagSize()},     {"ItemCount", t.ItemCount()},
        {"ItemsRead", t.ItemsRead()}, {"ReplayGain", gainDetail(t.ReplayGain())},
    };
}

// The two text fields are raw bytes and need bytesAsText; the other values go in as they are.
json vbrDetail(const VBRData& v) {
    return json{
        {"Present", v.Present},       {"Marker", bytesAsText(v.Marker)},
        {"FrameCount", v.FrameCount}, {"ByteCount", v.ByteCount},
        {"Quality", v.Quality},       {"EncoderTag", bytesAsText(v.EncoderTag)},
    };
}

} // namespace

// The texts are added without bytesAsText, so the getters must return UTF-8 if the result is to be
// dumped with the library's default settings. This applies to the title, artist and similar fields
// of the overloads below as well.
json DetailOf(const TId3v1Tag& t) {
    return json{
        {"Present", t.Present()}, {"Revision", t.Revision()}, {"Title", t.Title()},
        {"Artist", t.Artist()},   {"Album", t.Album()},       {"Year", t.Year()},
        {"Comment", t.Comment()}, {"Track", t.Track()},       {"GenreIndex", t.GenreIndex()},
        {"Genre", t.Genre()},
    };
}

// Track and TrackText are both written, so the output shows the two getters' results side by side.
// As with the other tag types, the fields are listed even when Present is false.
json DetailOf(const TId3v2Tag& t) {
    return json{
        {"Present", t.Present()},
        {"MajorVersion", t.MajorVersion()},
        {"TagSize", t.TagSize()},
        {"Title", t.Title()},
        {"Artist", t.Artist()},
        {"Album", t.Album()},
        {"Track", t.Track()},
        {"TrackText", t.TrackText()},
        {"Year", t.Year()},
        {"Genre", t.Genre()},
        {"Comment", t.Comment()},
        {"Composer", t.Composer()},
        {"Encoder", t.Encoder()},
        {"Copyright", t.Copyright()},
        {"Language", t.Language()},
        {"Link", t.Link()},
        {"ReplayGain", gainDetail(t.ReplayGain())},
    };
}

// Puts the first frame, the VBR header and three kinds of tag into one object, each under its own
// key. Tags are not merged here: a title in both ID3 tags appears twice, once in each nested
// object. Of the raw byte fields, EncoderMark is converted here and the other two in vbrDetail.
json DetailOf(const TMpegAudioInfo& m) {
    return json{
        {"FileSize", m.FileSize()},
        {"EncoderMark", bytesAsText(m.EncoderMark())},
        {"VBRHeader", vbrDetail(m.VBRHeader())},
        {"FirstFrame", frameDetail(m.FirstFrame())},
        {"ID3v1Tag", DetailOf(m.ID3v1Tag())},
        {"ID3v2Tag", DetailOf(m.ID3v2Tag())},
        {"APETag", apeDetail(m.APETag())},
        {"LameReplayGain", gainDetail(m.LameReplayGain())},
        {"ReplayGain", gainDetail(m.ReplayGain())},
        {"Valid", m.Valid()},
        {"BitRate", m.BitRate()},
        {"SampleRate", m.SampleRate()},
        {"Duration", m.Duration()},
        {"ChannelMode", m.ChannelMode()},
        {"Codec", m.Codec()},
    };
}

// The comment fields stand directly in this object, whereas the FLAC and Opus overloads nest
// theirs under Tags. Code that reads the output has to look in a different place for each format.
json DetailOf(const TOggVorbisInfo& o) {
    return json{
        {"FileSize", o.FileSize()},
        {"Channels", o.Channels()},
        {"SampleRate", o.SampleRate()},
        {"NominalBitRate", o.NominalBitRate()},
        {"SampleCount", o.SampleCount()},
        {"ID3v2Size", o.ID3v2Size()},
        {"Title", o.Title()},
        {"Artist", o.Artist()},
        {"Album", o.Album()},
        {"Track", o.Track()},
        {"Date", o.Date()},
        {"Genre", o.Genre()},
        {"Comment", o.Comment()},
        {"Vendor", o.Vendor()},
        {"ReplayGain", gainDetail(o.ReplayGain())},
        {"Duration", o.Duration()},
        {"BitRate", o.BitRate()},
        {"Valid", o.Valid()},
    };
}

// This object is flat, with no tag texts and no gains.
json DetailOf(const TWavInfo& w) {
    return json{
        {"Valid", w.Valid()},           {"Channels", w.Channels()},
        {"SampleRate", w.SampleRate()}, {"BitsPerSample", w.BitsPerSample()},
        {"FormatTag", w.FormatTag()},   {"Codec", w.Codec()},
        {"FileSize", w.FileSize()},     {"Duration", w.Duration()},
    };
}

// Tag texts and stream figures share one flat object, and there is no ReplayGain entry, so a
// missing key here is not the same as the nulls gainDetail writes.
json DetailOf(const TWmaInfo& w) {
    return json{
        {"Valid", w.Valid()},           {"FileSize", w.FileSize()},   {"Channels", w.Channels()},
        {"SampleRate", w.SampleRate()}, {"Duration", w.Duration()},   {"BitRate", w.BitRate()},
        {"Title", w.Title()},           {"Artist", w.Artist()},       {"Album", w.Album()},
        {"Track", w.Track()},           {"Year", w.Year()},           {"Genre", w.Genre()},
        {"Comment", w.Comment()},       {"FormatTag", w.FormatTag()}, {"Codec", w.Codec()},
    };
}

// Shared by the FLAC and Opus overloads, which place the result under Tags. A key added here
// therefore shows up in the output for both formats.
json DetailOf(const TVorbisComment& t) {
    return json{
        {"Title", t.Title()},
        {"Artist", t.Artist()},
        {"Album", t.Album()},
        {"Track", t.Track()},
        {"Date", t.Date()},
        {"Genre", t.Genre()},
        {"Comment", t.Comment()},
        {"Vendor", t.Vendor()},
        {"ReplayGain", gainDetail(t.ReplayGain())},
        {"R128TrackGainDb", t.R128TrackGainDb() ? json(*t.R128TrackGainDb()) : json(nullptr)},
        {"R128AlbumGainDb", t.R128AlbumGainDb() ? json(*t.R128AlbumGainDb()) : json(nullptr)},
    };
}

// Tags is written even when HasVorbisComment is false, so that flag tells whether its content came
// from the file.
json DetailOf(const TFlacInfo& f) {
    return json{
        {"Valid", f.Valid()},
        {"FileSize", f.FileSize()},
        {"ID3v2Size", f.ID3v2Size()},
        {"MinBlockSize", f.MinBlockSize()},
        {"MaxBlockSize", f.MaxBlockSize()},
        {"MinFrameSize", f.MinFrameSize()},
        {"MaxFrameSize", f.MaxFrameSize()},
        {"SampleRate", f.SampleRate()},
        {"Channels", f.Channels()},
        {"BitsPerSample", f.BitsPerSample()},
        {"SampleCount", f.SampleCount()},
        {"AudioMd5", f.AudioMd5()},
        {"MetadataBlocks", f.MetadataBlocks()},
        {"AudioOffset", f.AudioOffset()},
        {"HasVorbisComment", f.HasVorbisComment()},
        {"Tags", DetailOf(f.Tags())},
        {"ID3v2ReplayGain", gainDetail(f.ID3v2ReplayGain())},
        {"Duration", f.Duration()},
        {"BitRate", f.BitRate()},
    };
}

// There is no ReplayGain entry at this level: the gains are inside Tags, and OutputGain is a
// separate value beside them. InputSampleRate and SampleRate are also two different getters, so
// neither can stand in for the other.
json DetailOf(const TOggOpusInfo& o) {
    return json{
        {"Valid", o.Valid()},
        {"FileSize", o.FileSize()},
        {"Version", o.Version()},
        {"Channels", o.Channels()},
        {"PreSkip", o.PreSkip()},
        {"InputSampleRate", o.InputSampleRate()},
        {"OutputGain", o.OutputGain()},
        {"MappingFamily", o.MappingFamily()},
        {"Serial", o.Serial()},
        {"CommentPacketBytes", o.CommentPacketBytes()},
        {"CommentPages", o.CommentPages()},
        {"AudioOffset", o.AudioOffset()},
        {"LastGranule", o.LastGranule()},
        {"Tags", DetailOf(o.Tags())},
        {"SampleRate", o.SampleRate()},
        {"SampleCount", o.SampleCount()},
        {"Duration", o.Duration()},
        {"BitRate", o.BitRate()},
    };
}

// The raw timing values are written along with the final Duration, which makes it possible to
// follow the result back to its inputs. In MP4 a duration counts ticks of its own timescale, so
// 441000 ticks at a timescale of 44100 are 10 seconds; the movie and media pairs must not be
// mixed.
json DetailOf(const TMp4Info& m) {
    return json{
        {"Valid", m.Valid()},
        {"FileSize", m.FileSize()},
        {"Codec", m.Codec()},
        {"AudioObjectType", m.AudioObjectType()},
        {"Sbr", m.Sbr()},
        {"ParametricStereo", m.ParametricStereo()},
        {"SampleRate", m.SampleRate()},
        {"Channels", m.Channels()},
        {"BitsPerSample", m.BitsPerSample()},
        {"MovieTimescale", m.MovieTimescale()},
        {"MovieDuration", m.MovieDuration()},
        {"MediaTimescale", m.MediaTimescale()},
        {"MediaDuration", m.MediaDuration()},
        {"EditMediaTime", m.EditMediaTime()},
        {"EditDuration", m.EditDuration()},
        {"GaplessPriming", m.GaplessPriming()},
        {"GaplessSamples", m.GaplessSamples()},
        {"Duration", m.Duration()},
        {"AvgBitRate", m.AvgBitRate()},
        {"MaxBitRate", m.MaxBitRate()},
        {"MediaDataBytes", m.MediaDataBytes()},
        {"MovieFirst", m.MovieFirst()},
        {"BitRate", m.BitRate()},
        {"Title", m.Title()},
        {"Artist", m.Artist()},
        {"Album", m.Album()},
        {"Year", m.Year()},
        {"Genre", m.Genre()},
        {"GenreCode", m.GenreCode()},
        {"Track", m.Track()},
        {"TrackTotal", m.TrackTotal()},
        {"Comment", m.Comment()},
        {"HasCoverArt", m.HasCoverArt()},
        {"ReplayGain", gainDetail(m.ReplayGain())},
    };
}

// Asks only the reader that LastKind names, so the describer must have handled a file before the
// call for the result to describe one.
json DetailOfLastReader(const TFileDescriber& d) {
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // that has no case. A new kind needs both a DetailOf overload and a case here; without the
    // case it ends in the null below.
    switch (d.LastKind()) {
    case TFileKind::Wav:
        return DetailOf(d.Wav());
    case TFileKind::Mp3:
        return DetailOf(d.Mpeg());
    case TFileKind::Ogg:
        return DetailOf(d.Ogg());
    case TFileKind::Wma:
        return DetailOf(d.Wma());
    case TFileKind::Mp4:
        return DetailOf(d.Mp4());
    case TFileKind::Flac:
        return DetailOf(d.Flac());
    case TFileKind::Opus:
        return DetailOf(d.Opus());
    case TFileKind::Other:
        break;
    }
    // This becomes a JSON null and not an empty object, so a caller can tell that there was no
    // reader to show.
    return nullptr;
}

} // namespace cadenzo::tools
