/*
 * Turns an audio file's name into a filled TStreamInfo: the extension picks a reader, the file is
 * opened once, the reader parses it, and its figures and tags are copied into the record. The
 * fillFrom methods take their values from the describer's own reader members, so they must run
 * only after that reader has read and accepted the current file. The direct FLAC and Opus cases
 * and the Ogg fallback end in the same fill methods, so a stream is described alike whichever way
 * it was reached.
 */
#include "StreamInfo.h"

#include "TextCodec.h"

#include <cmath>
#include <memory>

namespace cadenzo::mediainfo {

std::string UpperExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.rfind('/');
    // A period before the last slash belongs to a directory: "a.b/song" has its period at 1 and
    // its slash at 3 and gives an empty text, while "a.b/song.Mp3" gives ".MP3".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    return asciiUpper(std::string_view(fileName).substr(dot));
}

TFileKind FileKindByExtension(const std::string& fileName) {
    const std::string ext = UpperExtension(fileName);
    if (ext == ".WAV") {
        return TFileKind::Wav;
    }
    if (ext == ".MP3") {
        return TFileKind::Mp3;
    }
    if (ext == ".OGG" || ext == ".OGA") {
        return TFileKind::Ogg;
    }
    if (ext == ".WMA") {
        return TFileKind::Wma;
    }
    if (ext == ".M4A" || ext == ".M4B") {
        return TFileKind::Mp4;
    }
    if (ext == ".FLAC") {
        return TFileKind::Flac;
    }
    if (ext == ".OPUS") {
        return TFileKind::Opus;
    }
    // A name without an extension lands here too, and Describe then returns before opening
    // anything.
    return TFileKind::Other;
}

uint32_t SecondsToMilliseconds(double seconds) {
    // In the default rounding mode 0.0625 s is 62.5 ms and becomes 62, while 0.1875 s is 187.5 ms
    // and becomes 188.
    const double ms = std::nearbyint(seconds * 1000.0);
    // Written as a negated comparison because NaN compares false with everything; "ms <= 0.0"
    // would let it through to the cast.
    if (!(ms > 0.0)) {
        return 0;
    }
    // Longer times stop at UINT32_MAX, about 49.7 days, since casting a double outside the
    // target's range is undefined.
    if (ms >= 4294967295.0) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(ms);
}

bool TFileDescriber::Describe(const std::string& fileName, TStreamInfo& info) {
    // Cleared before any early return, so a refused file leaves no figures of an earlier one. For
    // the same reason fileName must not be a reference to info.FileName, which this line empties
    // before it is copied.
    info = TStreamInfo{};
    info.FileName = fileName;
    lastKind_ = FileKindByExtension(fileName);
    lastOpened_ = false;
    if (lastKind_ == TFileKind::Other) {
        return false;
    }
    // One open serves every reader that looks at the file.
    const std::unique_ptr<FileSource> source = FileSource::open(fileName);
    if (!source) {
        // The reader was not run for this file, so it is reset rather than left holding an earlier
        // result. This comes before the throw, so the describer is in the same state whether the
        // caller gets false or an exception. Readers of other kinds are left as they were.
        resetReaderOf(lastKind_);
        if (lastKind_ == TFileKind::Ogg) {
            throw FileOpenError(fileName);
        }
        return false;
    }
    lastOpened_ = true;

    switch (lastKind_) {
    case TFileKind::Wav:
        wav_.Read(*source);
        if (!wav_.Valid()) {
            return false;
        }
        // The WAV case sets neither BitRate nor any tag text, so these keep the cleared values.
        info.FileSize = wav_.FileSize();
        info.SampleRate = wav_.SampleRate();
        info.Duration = SecondsToMilliseconds(wav_.Duration());
        info.Channels = wav_.Channels();
        info.Codec = wav_.Codec();
        info.BitsPerSample = wav_.BitsPerSample();
        return true;

    case TFileKind::Mp3:
        mpeg_.Read(*source);
        if (!mpeg_.Valid()) {
            return false;
        }
        fillFromMpeg(info);
        return true;

    case TFileKind::Ogg:
        ogg_.Read(*source);
        if (!ogg_.Valid()) {
            // The same open source is handed on; its reads take an offset, so nothing has to be
            // rewound between readers.
            return describeOtherOgg(*source, info);
        }
        info.FileSize = ogg_.FileSize();
        info.SampleRate = ogg_.SampleRate();
        info.BitRate = ogg_.BitRate();
        info.Duration = SecondsToMilliseconds(ogg_.Duration());
        info.Channels = ogg_.Channels();
        info.Codec = "Vorbis";
        fillFromComments(ogg_.Tags(), info);
        info.Gain = ogg_.ReplayGain();
        return true;

    case TFileKind::Wma:
        wma_.Read(*source);
        if (!wma_.Valid()) {
            return false;
        }
        info.FileSize = wma_.FileSize();
        info.SampleRate = static_cast<uint32_t>(wma_.SampleRate());
        info.BitRate = static_cast<uint32_t>(wma_.BitRate());
        info.Duration = SecondsToMilliseconds(wma_.Duration());
        info.Title = wma_.Title();
        info.Artist = wma_.Artist();
        info.Album = wma_.Album();
        info.Year = wma_.Year();
        info.Genre = wma_.Genre();
        info.Channels = wma_.Channels();
        info.Codec = wma_.Codec();
        // Track is one byte wide, so only the low 8 bits are kept: track 300 becomes 44.
        info.Track = static_cast<uint8_t>(wma_.Track() & 0xFF);
        info.Comment = wma_.Comment();
        return true;

    case TFileKind::Mp4:
        if (!mp4_.Read(*source)) {
            return false;
        }
        info.FileSize = mp4_.FileSize();
        info.SampleRate = mp4_.SampleRate();
        info.BitRate = mp4_.BitRate();
        info.Duration = SecondsToMilliseconds(mp4_.Duration());
        info.Channels = mp4_.Channels();
        info.Codec = mp4_.Codec();
        info.BitsPerSample = mp4_.BitsPerSample();
        info.Title = mp4_.Title();
        info.Artist = mp4_.Artist();
        info.Album = mp4_.Album();
        info.Year = mp4_.Year();
        info.Genre = mp4_.Genre();
        info.Track = static_cast<uint8_t>(mp4_.Track() & 0xFF);
        info.Comment = mp4_.Comment();
        info.Gain = mp4_.ReplayGain();
        return true;

    case TFileKind::Flac:
        flac_.Read(*source);
        if (!flac_.Valid()) {
            return false;
        }
        fillFromFlac(info);
        return true;

    case TFileKind::Opus:
        opus_.Read(*source);
        if (!opus_.Valid()) {
            return false;
        }
        fillFromOpus(info);
        return true;

    // Already answered before the open; the case is listed so that the switch names every kind.
    case TFileKind::Other:
        break;
    }
    return false;
}

// Has to cover the same kinds as the switch in Describe: a kind added there without a case here
// would keep its earlier result when the next file cannot be opened.
void TFileDescriber::resetReaderOf(TFileKind kind) {
    switch (kind) {
    case TFileKind::Wav:
        wav_.Reset();
        break;
    case TFileKind::Mp3:
        mpeg_.Reset();
        break;
    case TFileKind::Ogg:
        ogg_.Reset();
        break;
    case TFileKind::Wma:
        wma_.Reset();
        break;
    case TFileKind::Mp4:
        mp4_.Reset();
        break;
    case TFileKind::Flac:
        flac_.Reset();
        break;
    case TFileKind::Opus:
        opus_.Reset();
        break;
    case TFileKind::Other:
        break;
    }
}

// Runs after the Vorbis reader has refused the file. lastKind_ changes only once a reader accepts,
// so a file both refuse still reports Ogg, and LastKind() otherwise points at the reader that
// holds the data.
bool TFileDescriber::describeOtherOgg(ByteSource& source, TStreamInfo& info) {
    if (opus_.Read(source)) {
        lastKind_ = TFileKind::Opus;
        fillFromOpus(info);
        return true;
    }
    if (flac_.Read(source)) {
        lastKind_ = TFileKind::Flac;
        fillFromFlac(info);
        return true;
    }
    return false;
}

void TFileDescriber::fillFromFlac(TStreamInfo& info) const {
    info.FileSize = flac_.FileSize();
    info.SampleRate = flac_.SampleRate();
    info.BitRate = flac_.BitRate();
    info.Duration = SecondsToMilliseconds(flac_.Duration());
    info.Channels = flac_.Channels();
    info.Codec = "FLAC";
    info.BitsPerSample = flac_.BitsPerSample();
    fillFromComments(flac_.Tags(), info);
    // The gain comes whole from one place: the ID3v2 figures count only when the Vorbis comments
    // hold none, and the two sets are never merged.
    info.Gain =
        flac_.Tags().ReplayGain().Empty() ? flac_.ID3v2ReplayGain() : flac_.Tags().ReplayGain();
}

void TFileDescriber::fillFromOpus(TStreamInfo& info) const {
    info.FileSize = opus_.FileSize();
    info.SampleRate = opus_.SampleRate();
    info.BitRate = opus_.BitRate();
    info.Duration = SecondsToMilliseconds(opus_.Duration());
    info.Channels = opus_.Channels();
    info.Codec = "Opus";
    fillFromComments(opus_.Tags(), info);
    info.Gain = opus_.ReplayGain();
}

// TVorbisComment::Read has already chosen the fallbacks (performer for artist, description for
// comment) and cut the track to 8 bits, so "3/12" arrives as 3 and the cast loses nothing.
void TFileDescriber::fillFromComments(const TVorbisComment& tags, TStreamInfo& info) {
    info.Title = tags.Title();
    info.Artist = tags.Artist();
    info.Album = tags.Album();
    info.Year = tags.Date();
    info.Genre = tags.Genre();
    info.Track = static_cast<uint8_t>(tags.Track());
    info.Comment = tags.Comment();
}

void TFileDescriber::fillFromMpeg(TStreamInfo& info) const {
    info.FileSize = mpeg_.FileSize();
    info.SampleRate = mpeg_.SampleRate();
    info.BitRate = mpeg_.BitRate();
    info.Duration = SecondsToMilliseconds(mpeg_.Duration());
    // Any mode text other than exactly "Mono" counts as two channels.
    info.Channels = mpeg_.ChannelMode() == "Mono" ? 1 : 2;
    info.Codec = mpeg_.Codec();
    info.Gain = mpeg_.ReplayGain();

    // The ID3v1 tag wins whenever it is present, even over a fuller ID3v2 tag.
    const TId3v1Tag& v1 = mpeg_.ID3v1Tag();
    const TId3v2Tag& v2 = mpeg_.ID3v2Tag();
    // The choice is made for the tag as a whole: a field left empty in the ID3v1 tag is not filled
    // from the ID3v2 one. With neither tag the texts stay empty.
    if (v1.Present()) {
        info.Title = v1.Title();
        info.Artist = v1.Artist();
        info.Album = v1.Album();
        info.Year = v1.Year();
        info.Genre = v1.Genre();
        info.GenreIndex = v1.GenreIndex();
        info.Track = v1.Track();
        info.Comment = v1.Comment();
    } else if (v2.Present()) {
        info.Title = v2.Title();
        info.Artist = v2.Artist();
        info.Album = v2.Album();
        info.Year = v2.Year();
        info.Genre = v2.Genre();
        info.Track = static_cast<uint8_t>(v2.Track() & 0xFF);
        info.Comment = v2.Comment();
    }
}

} // namespace cadenzo::mediainfo
