#include "ReplayGain.h"

#include "ApeTag.h"
#include "Id3v2Tag.h"
#include "MpegAudioInfo.h"
#include "TextCodec.h"

#include <array>
#include <charconv>
#include <cmath>

namespace cadenzo::mediainfo {

namespace {

// Opus gains are relative to -23 LUFS, ReplayGain's to about -18.
constexpr double kR128ToReplayGainDb = 5.0;
constexpr double kQ78Scale = 256.0;
constexpr int32_t kMinQ78 = -32768;
constexpr int32_t kMaxQ78 = 32767;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign, digits with an optional fraction (at least one digit in
// all), at the start of `text`; the value and the rest of the text after it.
// std::from_chars never looks at the locale; it is only given a text that
// starts with a digit or a period, so "inf", "nan" and a second sign never
// reach it, and the fixed format takes no exponent.
std::optional<double> leadingNumber(std::string_view& text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !(isDigit(text.front()) || text.front() == '.')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || !std::isfinite(value)) {
        return std::nullopt;
    }
    text.remove_prefix(size_t(end - text.data()));
    return negative ? -value : value;
}

std::optional<double> withinGainRange(double db) {
    if (!(std::fabs(db) <= kMaxGainDb)) {
        return std::nullopt;
    }
    return db;
}

} // namespace

std::optional<double> ParseGainDb(std::string_view text) {
    text = trimControl(text);
    const std::optional<double> value = leadingNumber(text);
    if (!value) {
        return std::nullopt;
    }
    text = trimControl(text);
    if (!text.empty() && !equalsIgnoringAsciiCase(text, "dB")) {
        return std::nullopt;
    }
    return withinGainRange(*value);
}

std::optional<double> ParseDecimal(std::string_view text) {
    text = trimControl(text);
    const std::optional<double> value = leadingNumber(text);
    if (!value || !text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParsePeak(std::string_view text) {
    const std::optional<double> value = ParseDecimal(text);
    if (!value || !(*value > 0)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseR128GainDb(std::string_view text) {
    text = trimControl(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    if (text.empty() || !isDigit(text.front())) {
        return std::nullopt;
    }
    int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    const int64_t q78 = negative ? -magnitude : magnitude;
    if (q78 < kMinQ78 || q78 > kMaxQ78) {
        return std::nullopt;
    }
    return withinGainRange(double(q78) / kQ78Scale + kR128ToReplayGainDb);
}

TGainFigure GainFigureByName(std::string_view name) {
    struct Named {
        std::string_view name;
        TGainFigure figure;
    };
    static constexpr std::array<Named, 4> kNames = {{
        {"REPLAYGAIN_TRACK_GAIN", TGainFigure::TrackGain},
        {"REPLAYGAIN_TRACK_PEAK", TGainFigure::TrackPeak},
        {"REPLAYGAIN_ALBUM_GAIN", TGainFigure::AlbumGain},
        {"REPLAYGAIN_ALBUM_PEAK", TGainFigure::AlbumPeak},
    }};
    if (name.size() != kNames[0].name.size()) {
        return TGainFigure::None;
    }
    const std::string upper = asciiUpper(name);
    for (const Named& n : kNames) {
        if (upper == n.name) {
            return n.figure;
        }
    }
    return TGainFigure::None;
}

bool OfferGainText(TReplayGain& gain, std::string_view name, std::string_view value) {
    const auto keep = [](std::optional<double>& figure, std::optional<double> parsed) {
        if (parsed) {
            figure = parsed;
        }
    };
    switch (GainFigureByName(name)) {
    case TGainFigure::TrackGain:
        keep(gain.TrackGainDb, ParseGainDb(value));
        return true;
    case TGainFigure::TrackPeak:
        keep(gain.TrackPeak, ParsePeak(value));
        return true;
    case TGainFigure::AlbumGain:
        keep(gain.AlbumGainDb, ParseGainDb(value));
        return true;
    case TGainFigure::AlbumPeak:
        keep(gain.AlbumPeak, ParsePeak(value));
        return true;
    case TGainFigure::None:
        break;
    }
    return false;
}

TReplayGain ReadMpegReplayGain(const std::string& fileName) {
    const std::unique_ptr<FileSource> source = FileSource::open(fileName);
    return source ? ReadMpegReplayGain(*source) : TReplayGain{};
}

// The order TMpegAudioInfo takes them in too: the ID3v2 tag, the APE tag,
// then the LAME tag of the frame right after the ID3v2 tag (no search of the
// middle of the file: only a first frame carries one).
TReplayGain ReadMpegReplayGain(ByteSource& source) {
    TId3v2Tag id3v2;
    id3v2.Read(source);
    if (!id3v2.ReplayGain().Empty()) {
        return id3v2.ReplayGain();
    }
    TApeTag ape;
    ape.Read(source);
    if (!ape.ReplayGain().Empty()) {
        return ape.ReplayGain();
    }
    std::array<uint8_t, kMpegBlockBytes> block{};
    source.readAt(id3v2.TagSize(), block.data(), block.size());
    MPEGFrame frame;
    VBRData vbr;
    if (!LocateFrame(block, frame, vbr)) {
        return {};
    }
    return LocateLameReplayGain(std::span<const uint8_t>(block).subspan(size_t(frame.BlockOffset)),
                                VBRHeaderOffset(frame));
}

} // namespace cadenzo::mediainfo
