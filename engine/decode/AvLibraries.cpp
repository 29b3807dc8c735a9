#include "decode/AvLibraries.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
}

namespace cadenzo::engine {

namespace {

// The sonames of the library versions our headers describe: a library of
// another major version has another layout behind the same names.
constexpr const char* kAvUtilName = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kAvCodecName = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvFormatName = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);

// Binds `name` from the first of `handles` that has it.
template <typename Fn, size_t N> bool bind(Fn& slot, void* const (&handles)[N], const char* name) {
    for (void* handle : handles) {
        if (void* symbol = dlsym(handle, name)) {
            slot = reinterpret_cast<Fn>(symbol);
            return true;
        }
    }
    return false;
}

// Kept open for the life of the process, as they would be had the engine
// been linked to them: closing them would only make the next use pay again.
void* openLibrary(const char* soname) {
    return dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

#define CADENZO_AV_BIND(name) ok = bind(api.name, handles, #name) && ok;

const AvCodecApi* loadCodecApi() {
    static AvCodecApi api;
    void* util = openLibrary(kAvUtilName);
    void* codec = util != nullptr ? openLibrary(kAvCodecName) : nullptr;
    if (codec == nullptr)
        return nullptr;
    void* const handles[] = {codec, util};
    bool ok = true;
    CADENZO_AVCODEC_FUNCTIONS(CADENZO_AV_BIND)
    return ok ? &api : nullptr;
}

const AvFormatApi* loadFormatApi() {
    static AvFormatApi api;
    if (avCodecApi() == nullptr)
        return nullptr;
    void* format = openLibrary(kAvFormatName);
    if (format == nullptr)
        return nullptr;
    void* const handles[] = {format};
    bool ok = true;
    CADENZO_AVFORMAT_FUNCTIONS(CADENZO_AV_BIND)
    return ok ? &api : nullptr;
}

#undef CADENZO_AV_BIND

} // namespace

const AvCodecApi* avCodecApi() {
    static const AvCodecApi* const api = loadCodecApi();
    return api;
}

const AvFormatApi* avFormatApi() {
    static const AvFormatApi* const api = loadFormatApi();
    return api;
}

} // namespace cadenzo::engine
