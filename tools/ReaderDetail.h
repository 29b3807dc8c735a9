#pragma once
// Every member and derived value of a reader as JSON, for cadenzo-info --detail.

#include "mediainfo/StreamInfo.h"

#include <nlohmann/json.hpp>

namespace cadenzo::tools {

nlohmann::ordered_json DetailOf(const mediainfo::TId3v1Tag& tag);
nlohmann::ordered_json DetailOf(const mediainfo::TId3v2Tag& tag);
nlohmann::ordered_json DetailOf(const mediainfo::TMpegAudioInfo& mpeg);
nlohmann::ordered_json DetailOf(const mediainfo::TOggVorbisInfo& ogg);
nlohmann::ordered_json DetailOf(const mediainfo::TWavInfo& wav);
nlohmann::ordered_json DetailOf(const mediainfo::TWmaInfo& wma);
nlohmann::ordered_json DetailOf(const mediainfo::TVorbisComment& tags);
nlohmann::ordered_json DetailOf(const mediainfo::TFlacInfo& flac);
nlohmann::ordered_json DetailOf(const mediainfo::TOggOpusInfo& opus);
nlohmann::ordered_json DetailOf(const mediainfo::TMp4Info& mp4);

// The detail of the reader the describer used last; null for other files.
nlohmann::ordered_json DetailOfLastReader(const mediainfo::TFileDescriber& describer);

} // namespace cadenzo::tools
