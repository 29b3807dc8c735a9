// The whole-process peer of cadenzo-info for bench_describe: describes every
// file named on the command line with TagLib (tags and audio properties in its
// fast mode) and prints one tab-separated line per file.
//
// Usage: taglib_info FILE...

#include <cstdio>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* path = argv[i];
        TagLib::FileRef ref(path, true, TagLib::AudioProperties::Fast);
        std::fputs(path, stdout);
        if (const TagLib::AudioProperties* p = ref.isNull() ? nullptr : ref.audioProperties()) {
            std::printf("\t%d\t%d\t%d\t%d", p->lengthInMilliseconds(), p->bitrate(),
                        p->sampleRate(), p->channels());
        }
        if (const TagLib::Tag* tag = ref.isNull() ? nullptr : ref.tag()) {
            std::printf("\t%s\t%s\t%s\t%u\t%s\t%u\t%s", tag->title().toCString(true),
                        tag->artist().toCString(true), tag->album().toCString(true), tag->year(),
                        tag->genre().toCString(true), tag->track(), tag->comment().toCString(true));
        }
        std::fputc('\n', stdout);
    }
    return 0;
}
