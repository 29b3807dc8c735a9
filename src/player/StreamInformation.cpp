#include "player/StreamInformation.h"

#include "mediainfo/ReplayGain.h"
#include "player/PluginHostInterface.h"

namespace cadenzo::player {

TStreamDescription DescribeStream(mediainfo::TFileDescriber& readers, TPluginHost& host,
                                  const std::string& fileName, TDecoderReadiness readiness) {
    TStreamDescription result;
    result.Described = readers.Describe(fileName, result.Info);
    if (result.Described) {
        const bool engineCanPlay = readers.LastKind() == mediainfo::TFileKind::Wma
                                       ? readiness.WMAReady
                                       : readiness.DeviceReady;
        if (engineCanPlay) {
            result.Choice = TDecoderChoice::BASSDecoder;
        }
    }

    const TPluginClaim claim = host.FindPluginForFile(fileName);
    if (!claim.claimed()) {
        return result;
    }
    result.PluginIndex = claim.Index;
    result.PluginId = claim.Id;
    if (result.Choice == TDecoderChoice::BASSDecoder) {
        // The engine can play it too: the reader's description stands.
        result.Choice = TDecoderChoice::BothDecoders;
        return result;
    }
    if (readiness.DeviceReady) {
        result.Choice = TDecoderChoice::PluginDecoder;
    }
    result.Info.Title = claim.Title;
    result.Info.Duration = claim.LengthMs > 0 ? static_cast<uint32_t>(claim.LengthMs) : 0;
    // No describer read it (the .mp1 and .mp2 files the MPEG plug-in plays):
    // its loudness figures come from its MPEG tags, if it has any.
    result.Info.Gain = mediainfo::ReadMpegReplayGain(fileName);
    result.Described = true;
    return result;
}

} // namespace cadenzo::player
