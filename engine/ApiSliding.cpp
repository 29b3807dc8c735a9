// BASS_ChannelIsSliding sits alone in this file so that a copy of the engine
// can be built without it (the loader's test of a library lacking one name).
#include "ApiCommon.h"

using namespace cadenzo::engine;

#ifndef CADENZO_ENGINE_WITHOUT_IS_SLIDING
int BASS_ChannelIsSliding(HCHANNEL handle) {
    ChannelPtr channel = channelOrFail(handle);
    if (channel == nullptr)
        return 0;
    return succeed(channel->sliding() ? 1 : 0);
}
#endif
