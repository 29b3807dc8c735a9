/* Cadenzo input plug-in interface.
 *
 * An input plug-in is a shared object placed in Codex/Plugins/ beside the
 * program. It exports one C function, CADENZO_PLUGIN_ENTRY_NAME, which returns
 * its In_Module record. The program fills in the host's members of that
 * record, gives it an Out_Module to write decoded PCM into, and drives it
 * through the plug-in's own members. This header is all a plug-in needs.
 *
 * Conventions
 * - Strings are NUL-terminated UTF-8 (file paths as the file system spells
 *   them). Window handles are opaque pointers: a plug-in never looks inside
 *   one, it only hands it back to the program (CadenzoPostMessage, Config,
 *   About).
 * - "UI thread" is the program's user-interface thread; "decoding thread" is
 *   whatever thread the plug-in starts itself to decode (Play starts it, Stop
 *   joins it). Every member below says who fills it and which thread calls it.
 * - A plug-in may show no window of its own from its decoding thread; it
 *   reports to the program by posting messages to hMainWindow.
 *
 * Posting to the program
 * The program exports exactly one function to plug-ins, CadenzoPostMessage.
 * A plug-in calls it by name: it is linked without it (a shared object may
 * leave names undefined) and the dynamic linker binds it to the program's
 * export when the host loads the plug-in. A program that does not export it
 * cannot load the plug-in at all, so a loaded plug-in can always call it.
 * Nothing else of the program is visible to a plug-in.
 */
#ifndef CADENZO_PLUGIN_H
#define CADENZO_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version numbers the records carry. */
#define CADENZO_IN_MODULE_VERSION 0x100
#define CADENZO_OUT_MODULE_VERSION 0x10

/* The name of the one symbol a plug-in exports:
 *   In_Module* winampGetInModule2(void);
 * Called once, on the UI thread, right after the library is loaded. It
 * returns the plug-in's record (static storage, alive until the library is
 * released), or NULL when the plug-in cannot run. */
#define CADENZO_PLUGIN_ENTRY_NAME "winampGetInModule2"

/* Messages a plug-in posts to hMainWindow (numbered from 1024). */
#define CADENZO_WM_USER 1024
/* The plug-in has decoded and written the whole file: wParam 0, lParam 0.
 * Posted from the decoding thread after its last Write. */
#define CADENZO_WM_PLUGIN_EOF (CADENZO_WM_USER + 2)

/* Queues `message` to the program's window `window` and returns at once; the
 * window handles it later on the UI thread. Returns 1 when queued, 0 when no
 * such window exists (the message is dropped). Exported by the program; any
 * thread may call it. */
int CadenzoPostMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

typedef struct Out_Module Out_Module;

/* The output a plug-in writes decoded PCM into. The program fills every
 * member; the plug-in only calls them. Unless said otherwise a member is
 * called from the plug-in's decoding thread, and Pause, Flush and the two
 * time queries may also be called on the UI thread from inside the
 * plug-in's own Pause, UnPause and SetOutputTime. */
struct Out_Module {
    int version;             /* program: CADENZO_OUT_MODULE_VERSION */
    const char* description; /* program: the output's name */
    intptr_t id;             /* program: 65537 */
    void* hMainWindow;       /* program: the program's main window, or NULL */
    void* hDllInstance;      /* program: NULL */

    /* Show the output's configuration or about box, owned by `parent`. The
     * box is shown later on the UI thread; these return at once. */
    void (*Config)(void* parent);
    void (*About)(void* parent);
    /* Called by the program (UI thread), never by a plug-in. */
    void (*Init)(void);
    void (*Quit)(void);

    /* Opens output for PCM of this format (bitsPerSample 8 or 16, numChannels
     * 1 or 2). The two lengths are hints and are ignored. Returns 0 on
     * success, -1 when no output can be opened. */
    int (*Open)(int sampleRate, int numChannels, int bitsPerSample, int bufferLengthMs,
                int prebufferMs);
    /* Closes the output opened by Open. */
    void (*Close)(void);
    /* Queues `len` bytes of PCM (whole frames). Returns 0 when accepted, 1
     * when refused because it does not fit: ask CanWrite first. */
    int (*Write)(const char* buf, int len);
    /* How many bytes a Write may pass now; 0 while the output is busy. */
    int (*CanWrite)(void);
    /* 1 while the output is audibly playing, else 0. */
    int (*IsPlaying)(void);
    /* pause non-zero pauses, 0 resumes; returns 1 when it was paused before. */
    int (*Pause)(int pause);
    /* volume 0 to 255. */
    void (*SetVolume)(int volume);
    /* pan -128 (left) to 128 (right). */
    void (*SetPan)(int pan);
    /* Drops everything queued; output time restarts at `timeMs`. Call it
     * when seeking, before writing the PCM from the new place. */
    void (*Flush)(int timeMs);
    /* Milliseconds heard so far, and milliseconds written so far, both
     * counted from the last Flush time (0 after Open). */
    int (*GetOutputTime)(void);
    int (*GetWrittenTime)(void);
};

/* The record an input plug-in returns from its entry symbol. Members marked
 * "plug-in" are filled by the plug-in before it returns the record; members
 * marked "program" are filled by the host after loading (hMainWindow,
 * hDllInstance and outMod before Init, the callbacks right after Init) and
 * may be called by the plug-in from any of its threads. Members the plug-in
 * fills are called by the program on the UI thread. */
typedef struct In_Module {
    int version;             /* plug-in: CADENZO_IN_MODULE_VERSION */
    const char* description; /* plug-in: name shown in the configuration window */
    void* hMainWindow;       /* program: the window to post CADENZO_WM_PLUGIN_EOF to */
    void* hDllInstance;      /* program: the library's handle (from dlopen) */
    /* plug-in: the list of extensions it decodes, upper or lower case,
     * separated by ';' ("MP1;MP2;MP3"), then a NUL and a description; more
     * such pairs may follow, the list ending with an empty string. The host
     * matches a file against the first list only. */
    const char* FileExtensions;
    int is_seekable;    /* plug-in: 1 when SetOutputTime works */
    int UsesOutputPlug; /* plug-in: 1 when it plays through outMod */

    /* plug-in: configuration and about boxes, owned by `parent` (UI thread). */
    void (*Config)(void* parent);
    void (*About)(void* parent);
    /* plug-in: once after loading, after the program's members are set. */
    void (*Init)(void);
    /* plug-in: once before the library is released. */
    void (*Quit)(void);
    /* plug-in: describes `file` without playing it: its title into `title`
     * (256 bytes, NUL-terminated) and its length into `*lengthMs` (0 or less
     * when it cannot play the file). `file` is at most 255 bytes. The title
     * is UTF-8, or a tag's legacy 8-bit text as the tag holds it (an ID3v1
     * field, an ID3v2 frame of encoding 0), which the program decodes by its
     * code-page setting. Called on the UI thread for every file the
     * extensions match, also for files the program plays itself: read only
     * what describes the file (headers, tags), never the whole file. */
    void (*GetFileInfo)(const char* file, char* title, int* lengthMs);
    /* plug-in: a file information box; never called by this program. */
    int (*InfoBox)(const char* file, void* parent);
    /* plug-in: whether it takes a file the extensions do not name; never
     * called by this program. */
    int (*IsOurFile)(const char* file);
    /* plug-in: starts decoding `file` on the plug-in's own thread, which
     * opens outMod and writes into it; returns at once. 0 on success. */
    int (*Play)(const char* file);
    /* plug-in: pause and resume (they call outMod->Pause). */
    void (*Pause)(void);
    void (*UnPause)(void);
    int (*IsPaused)(void); /* plug-in: never called by this program */
    /* plug-in: stops decoding, joins its thread and closes outMod. */
    void (*Stop)(void);
    int (*GetLength)(void); /* plug-in: never called by this program */
    /* plug-in: milliseconds heard (usually outMod->GetOutputTime()). */
    int (*GetOutputTime)(void);
    /* plug-in: seek; its thread calls outMod->Flush(timeMs) before it writes
     * the PCM from there. */
    void (*SetOutputTime)(int timeMs);
    /* plug-in: volume 0 to 255 and pan -128 to 128 (pass them to outMod). */
    void (*SetVolume)(int volume);
    void (*SetPan)(int pan); /* never called by this program */

    /* program: visualisation hooks; they take nothing and do nothing. Any
     * thread. */
    void (*SAVSAInit)(int maxLatencyMs, int sampleRate);
    void (*SAVSADeInit)(void);
    void (*SAAddPCMData)(void* pcm, int numChannels, int bitsPerSample, int timestamp);
    int (*SAGetMode)(void); /* returns 0 */
    int (*SAAdd)(void* data, int timestamp, int mode);
    void (*VSAAddPCMData)(void* pcm, int numChannels, int bitsPerSample, int timestamp);
    int (*VSAGetMode)(int* specChannels, int* waveChannels); /* returns 0 */
    int (*VSAAdd)(void* data, int timestamp);
    void (*VSASetInfo)(int sampleRate, int numChannels);

    /* program: sample processing; never active. dsp_isactive returns 0;
     * dsp_dosamples leaves the samples as they are and returns numSamples.
     * Any thread. */
    int (*dsp_isactive)(void);
    int (*dsp_dosamples)(short* samples, int numSamples, int bitsPerSample, int numChannels,
                         int sampleRate);

    void (*EQSet)(int on, char data[10], int preamp); /* plug-in: never called */
    /* program: the plug-in reports the stream's bit rate (kbit/s), sample
     * rate and channel count; -1 leaves one unchanged. Any thread. */
    void (*SetInfo)(int bitRate, int sampleRate, int numChannels, int synched);

    Out_Module* outMod; /* program: the output to write PCM into */
} In_Module;

typedef In_Module* (*CadenzoPluginEntry)(void);

#ifdef __cplusplus
}
#endif

#endif /* CADENZO_PLUGIN_H */
