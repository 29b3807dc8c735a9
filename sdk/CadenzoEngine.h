/*
 * CadenzoEngine.h: the C API of Cadenzo's audio engine (Codex/libbass.so) and of
 * its WMA add-on (Codex/libbasswma.so).
 *
 * The program never links these libraries: it loads them at run time and binds
 * every function named here by name (see CADENZO_ENGINE_FUNCTIONS and
 * CADENZO_WMA_FUNCTIONS at the end, which list them in the order the loader
 * looks them up).
 *
 * Conventions
 * - Handles are 32-bit unsigned values; 0 means "no handle" or failure.
 * - Byte counts and byte positions are 64-bit signed (BASS_BYTES); a negative
 *   count is an error.
 * - Functions that return int as a truth value return non-zero on success.
 * - Every call sets the calling thread's error code: BASS_OK on success,
 *   one of the BASS_ERROR_* codes on failure. BASS_ErrorGetCode reads it.
 *   Each thread has its own code.
 * - User values and message parameters are pointer-sized (void*), so a
 *   window handle or any address fits.
 * - File names are 8-bit path strings (UTF-8 on Linux).
 * - Areas the engine does not offer (CD audio, 3D sound, EAX, recording,
 *   samples, URLs, encoding, COM objects) are declared so that the loader finds
 *   every name; those functions return their failure value and set
 *   BASS_ERROR_NOT_AVAILABLE. No function succeeds without doing its work.
 *
 * Channel data
 * A channel's data is 16-bit signed PCM at the channel's own sample rate and
 * channel count (the file's; module music is rendered at 44100 Hz stereo).
 * Lengths, positions, BASS_ChannelBytes2Seconds / BASS_ChannelSeconds2Bytes
 * and decode-only reads all count bytes of this data. An 8-bit WAV file is
 * read as 16-bit data, so BASS_ChannelGetFlags never reports
 * BASS_SAMPLE_8BITS for a file stream. A pull stream's data is in the format
 * it was created with: 8-bit unsigned with BASS_SAMPLE_8BITS (which it then
 * reports), 16-bit otherwise; its positions count those bytes.
 * Positions report what has reached the output device, not what was decoded.
 * Each channel decodes about half a second ahead (BASS_SetBufferLength), so
 * DSP callbacks and effects added to a playing channel are heard after that.
 *
 * Volumes
 * Global volumes (BASS_SetGlobalVolumes) and the output volume (BASS_SetVolume)
 * take 0 to 100 and apply the gain (v / 100)^2: 100 is unity, 50 is a quarter
 * of the amplitude (about -12 dB), 0 is silence. The global music volume scales
 * every module-music channel, the stream volume every stream (file, pull and
 * WMA streams); the sample volume is kept and reported, there being no samples.
 * A channel's own volume attribute (0 to 100) is linear in amplitude (v / 100)
 * unless BASS_SetLogCurves switched it to the logarithmic curve, where each
 * step below 100 is 0.5 dB (10^((v - 100) / 40)) and 0 is silence. Pan
 * (-100 left to 100 right) attenuates the opposite side linearly, or by 0.5 dB
 * per step with the logarithmic pan curve.
 *
 * Threads
 * All calls are made from one application thread (the user-interface thread)
 * while the engine's own threads run; the engine guards its shared state.
 * Callbacks (STREAMPROC, SYNCPROC, DSPPROC) run on engine threads, never on
 * the output device's thread; each callback type below says what it may not do.
 */
#ifndef CADENZO_ENGINE_H
#define CADENZO_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Export marker for the engine's own build; users of the header see plain
 * declarations. */
#ifndef CADENZO_ENGINE_API
#define CADENZO_ENGINE_API
#endif

/* ---- Types ------------------------------------------------------------- */

typedef uint32_t HCHANNEL;  /* any playing or decoding channel */
typedef uint32_t HSTREAM;   /* a file stream or a pull stream (also a channel) */
typedef uint32_t HMUSIC;    /* module music (also a channel) */
typedef uint32_t HSAMPLE;   /* a sample: never created, samples are not offered */
typedef uint32_t HSYNC;     /* a sync registered on a channel */
typedef uint32_t HDSP;      /* a DSP callback installed on a channel */
typedef uint32_t HFX;       /* an effect installed on a channel */
typedef uint32_t HRECORD;   /* a recording: never created */
typedef uint32_t HWMENCODE; /* a WMA encoder: never created */
typedef int64_t BASS_BYTES; /* byte count or position of channel data; < 0 is an error */

/* Version reported by BASS_GetVersion: low 16 bits major, high 16 bits minor. */
#define BASS_VERSION_VALUE 0x00080001u

/* ---- Error codes (BASS_ErrorGetCode) ------------------------------------ */

#define BASS_OK 0
#define BASS_ERROR_MEMORY 1         /* out of memory */
#define BASS_ERROR_FILE_OPEN 2      /* the file could not be opened or read */
#define BASS_ERROR_DRIVER 3         /* the sound driver could not be started */
#define BASS_ERROR_DEVICE 4         /* no such output device number */
#define BASS_ERROR_HANDLE 5         /* the handle is not a live handle of that kind */
#define BASS_ERROR_FORMAT 6         /* sample format not supported (rate, channels, bits) */
#define BASS_ERROR_POSITION 7       /* position outside the channel's data */
#define BASS_ERROR_NOT_INIT 8       /* BASS_Init has not succeeded */
#define BASS_ERROR_NOT_STARTED 9    /* the output is stopped (BASS_Stop) */
#define BASS_ERROR_ALREADY 10       /* already initialised / already in that state */
#define BASS_ERROR_NOT_PAUSED 11    /* the channel is not paused */
#define BASS_ERROR_NOT_PLAYING 12   /* the channel is not playing */
#define BASS_ERROR_ILLEGAL_TYPE 13  /* unknown sync, effect, tag or mode type */
#define BASS_ERROR_ILLEGAL_PARAM 14 /* a parameter is out of range or unknown flags */
#define BASS_ERROR_NOT_AVAILABLE 15 /* the engine does not offer this function */
#define BASS_ERROR_DECODE_ONLY 16   /* the channel is decode-only and cannot be played */
#define BASS_ERROR_NOT_DECODE 17    /* the operation needs a decode-only channel */
#define BASS_ERROR_FILE_FORMAT 18   /* no decoder accepts the file's content */
#define BASS_ERROR_FILE_DAMAGED 19  /* the format was recognised but the data is unusable */
#define BASS_ERROR_CODEC 20         /* the format was recognised but its codec is not handled */
#define BASS_ERROR_BUSY 21          /* called from a callback where this call is not allowed */
#define BASS_ERROR_ENDED 23         /* the channel has reached its end */
#define BASS_ERROR_UNKNOWN (-1)

/* ---- Flags and constants ----------------------------------------------- */

/* Channel flags (BASS_ChannelGetFlags, BASS_StreamCreate). */
#define BASS_SAMPLE_8BITS 0x1u         /* the channel plays 8-bit data (pull streams only) */
#define BASS_MUSIC_CALC_LENGTH 0x2000u /* 8192: compute module music's playback length */
#define BASS_STREAM_DECODE_ONLY                                                                    \
    0x200000u /* decode-only: never played, read with                                              \
                BASS_ChannelGetData (the decoder's data as it                                      \
                is: no DSP callbacks, no effects); works                                           \
                without BASS_Init */

/* BASS_ChannelIsActive */
#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2 /* playing, but no data is ready (a pull stream ran dry) */
#define BASS_ACTIVE_PAUSED 3

/* BASS_ChannelSetSync types */
#define BASS_SYNC_END 2u /* the channel reached the end of its data and stopped */

/* BASS_ChannelGetData: request 256 float magnitudes of a 512-sample FFT
 * instead of sample data. */
#define BASS_DATA_FFT512 0x80000000u
#define BASS_DATA_FAILED 0xFFFFFFFFu /* BASS_ChannelGetData's failure result (-1) */

/* STREAMPROC result: added to the byte count when the stream has ended. */
#define BASS_STREAMPROC_END 0x80000000u

/* BASS_StreamGetFilePosition modes */
#define BASS_FILEPOS_DECODE 0u /* file byte position the decoder has read up to */
#define BASS_FILEPOS_LOADED 1u /* bytes available (the whole file for local files) */
#define BASS_FILEPOS_END 2u    /* file length in bytes */

/* BASS_StreamGetTags types */
#define BASS_TAG_META 0u /* "KEY=value" strings, each 0-terminated, an empty string last */

/* Effect kinds for BASS_ChannelSetFX */
#define BASS_FX_ECHO 3u    /* parameters: BASS_FXECHO */
#define BASS_FX_PARAMEQ 7u /* parameters: BASS_FXPARAMEQ */
#define BASS_FX_REVERB 8u  /* parameters: BASS_FXREVERB */

/* BASS_Init devices */
#define BASS_DEVICE_DEFAULT (-1) /* the system's default output */
#define BASS_DEVICE_NULL 0       /* no sound: output is mixed at real time and discarded */
/* 1..n: the outputs listed by BASS_GetDeviceDescription(1..n). */

/* ---- Records ----------------------------------------------------------- */

/* Output information, 56 bytes; set size to sizeof(BASS_INFO) (56) first. */
typedef struct BASS_INFO {
    uint32_t size;               /* 0: size of this record, set by the caller */
    uint32_t flags;              /* 4: reserved, 0 */
    uint32_t outputRate;         /* 8: output sample rate in Hz */
    uint32_t outputChannels;     /* 12: output channel count (2) */
    uint32_t outputBits;         /* 16: output sample size in bits (16) */
    uint32_t minRate;            /* 20: lowest channel sample rate accepted */
    uint32_t maxRate;            /* 24: highest channel sample rate accepted */
    uint32_t bufferMs;           /* 28: decode-ahead length per channel in ms */
    uint32_t latencyMs;          /* 32: output device buffer in ms */
    uint32_t liveChannels;       /* 36: channels currently allocated */
    uint32_t soundSystemVersion; /* 40: effects level: 8 or more means echo,
                                    equaliser and reverb are available */
    uint32_t initFlags;          /* 44: flags given to BASS_Init */
    uint32_t device;             /* 48: device number in use (0 null, 1..n) */
    uint32_t reserved;           /* 52: 0 */
} BASS_INFO;

/* Parametric equaliser band (BASS_FX_PARAMEQ): a peaking filter. */
typedef struct BASS_FXPARAMEQ {
    float center;    /* centre frequency, 80 to 16000 Hz (kept below the channel's Nyquist) */
    float bandwidth; /* bandwidth in semitones, 1 to 36 */
    float gain;      /* gain in dB, -15 to 15 */
} BASS_FXPARAMEQ;

/* Echo (BASS_FX_ECHO): a feedback delay per side.
 * Defaults of a new echo: 50, 50, 500, 500, 0. */
typedef struct BASS_FXECHO {
    float wetDryMix;  /* percentage of the echoed signal in the output, 0 to 100 */
    float feedback;   /* percentage fed back into the delay, 0 to 100 */
    float leftDelay;  /* left delay in ms, 1 to 2000 */
    float rightDelay; /* right delay in ms, 1 to 2000 */
    int32_t panDelay; /* non-zero: the echoes swap sides on each repeat */
} BASS_FXECHO;

/* Reverb (BASS_FX_REVERB). The output is the dry signal plus the reverberated
 * one at the reverb mix level. Defaults of a new reverb: 0, 0, 1000, 0.001. */
typedef struct BASS_FXREVERB {
    float inGain;          /* input gain in dB, -96 to 0 */
    float reverbMix;       /* level of the reverberated signal in dB, -96 to 0 */
    float reverbTime;      /* decay time to -60 dB in ms, 0.001 to 3000 */
    float highFreqRTRatio; /* ratio of the high-frequency decay time, 0.001 to 0.999 */
} BASS_FXREVERB;

/* 3D vector, sample and recording records: declared for the 3D, sample and
 * recording functions, which are not available. */
typedef struct BASS_3DVECTOR {
    float x, y, z;
} BASS_3DVECTOR;

typedef struct BASS_SAMPLE {
    uint32_t freq;
    uint32_t volume;
    int32_t pan;
    uint32_t flags;
    uint32_t length;
    uint32_t max;
} BASS_SAMPLE;

typedef struct BASS_RECORDINFO {
    uint32_t size;
    uint32_t flags;
    uint32_t formats;
    uint32_t inputs;
} BASS_RECORDINFO;

/* ---- Callbacks --------------------------------------------------------- */

/* Pull stream callback: fill `buffer` with up to `length` bytes of the
 * stream's data (its format as created) and return the number of bytes
 * written, plus BASS_STREAMPROC_END when the stream has no more data.
 * Returning fewer bytes (even 0) without the end bit leaves the stream
 * stalled until a later call delivers data; the engine calls again shortly.
 * Return whole frames. The engine asks for about 23 ms of sound at a time and
 * keeps at most 0.2 s ahead of what is heard, so after the first calls it asks
 * at the pace of playback.
 * Thread: the stream's engine thread (never the device thread). It may block
 * briefly (tens of milliseconds). It may not free its own stream, call
 * BASS_Free, or change the stream's DSPs or effects. */
typedef uint32_t (*STREAMPROC)(HSTREAM handle, void* buffer, uint32_t length, void* user);

/* Sync callback: `channel` reached the event registered with
 * BASS_ChannelSetSync. For BASS_SYNC_END `data` is 0.
 * Thread: the engine's sync thread, which is neither the caller's thread nor
 * the device thread. Syncs of all channels share it, so keep it short (post a
 * message and return). It may not call BASS_Free. */
typedef void (*SYNCPROC)(HSYNC handle, HCHANNEL channel, uint32_t data, void* user);

/* DSP callback: `buffer` holds `length` bytes of 16-bit signed stereo frames
 * (left, right) at the channel's own sample rate (mono channels are doubled to
 * stereo first); change them in place. Runs before the effects, the
 * resampling to the device rate, the volume and the pan.
 * Thread: the channel's engine thread (never the device thread). It may not
 * free its channel, call BASS_Free, or add or remove DSPs or effects on its own
 * channel. */
typedef void (*DSPPROC)(HDSP handle, HCHANNEL channel, void* buffer, uint32_t length, void* user);

/* Recording callback and encoder notification: declared only; recording
 * and encoding are not available, so they are never called. */
typedef int (*RECORDPROC)(const void* buffer, uint32_t length, void* user);
typedef void (*CLIENTCONNECTPROC)(HWMENCODE handle, int connect, const char* ip, void* user);

/* ---- Engine functions (libbass.so), in the loader's order ---------------- */

/* BASS_VERSION_VALUE (1.8). */
CADENZO_ENGINE_API uint32_t BASS_GetVersion(void);
/* Name of output device `device` (1..n), "No sound" for 0; NULL past the last
 * one. The string stays valid until BASS_Free. */
CADENZO_ENGINE_API const char* BASS_GetDeviceDescription(int device);
/* Decode-ahead length in seconds for channels created afterwards (0.1 to 5);
 * returns the length now in force, or a negative value on failure. */
CADENZO_ENGINE_API float BASS_SetBufferLength(float seconds);
/* Global volumes 0..100 for module music, samples and streams; -1 leaves one
 * unchanged. Takes effect at once on every channel of that kind. */
CADENZO_ENGINE_API int BASS_SetGlobalVolumes(int music, int sample, int stream);
/* Reads the three global volumes; any pointer may be NULL. */
CADENZO_ENGINE_API int BASS_GetGlobalVolumes(int* music, int* sample, int* stream);
/* Chooses linear (0) or logarithmic (non-zero) curves for channel volume and
 * pan attributes. */
CADENZO_ENGINE_API int BASS_SetLogCurves(int volume, int pan);
CADENZO_ENGINE_API int BASS_Set3DAlgorithm(uint32_t algorithm); /* not available */
/* Error code of the calling thread's last call. */
CADENZO_ENGINE_API int BASS_ErrorGetCode(void);
/* Opens output `device` (-1 default, 0 null, 1..n) at `freq` Hz stereo 16-bit
 * (8000 to 192000). `flags` must be 0; `window` is kept but not used.
 * Non-zero on success; on failure BASS_ERROR_DRIVER, BASS_ERROR_DEVICE,
 * BASS_ERROR_ALREADY or BASS_ERROR_ILLEGAL_PARAM. The output runs from here
 * on; BASS_Start resumes it after BASS_Stop or BASS_Pause. May not be called
 * from a callback (BASS_ERROR_BUSY). */
CADENZO_ENGINE_API int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window);
/* Stops the output, frees every channel (also decode-only ones) and joins all
 * engine threads; BASS_Init may be called again afterwards. Non-zero when
 * something was initialised. May not be called from a callback
 * (BASS_ERROR_BUSY). */
CADENZO_ENGINE_API int BASS_Free(void);
CADENZO_ENGINE_API void* BASS_GetDSoundObject(uint32_t object); /* not available: NULL */
/* Fills `info`, whose size field must be set to sizeof(BASS_INFO) (56). */
CADENZO_ENGINE_API int BASS_GetInfo(BASS_INFO* info);
/* Share of real time spent mixing and processing, in percent. */
CADENZO_ENGINE_API float BASS_GetCPU(void);
/* Starts (or resumes) the output. */
CADENZO_ENGINE_API int BASS_Start(void);
/* Stops the output and every playing channel. */
CADENZO_ENGINE_API int BASS_Stop(void);
/* Pauses the output; channels keep their state; BASS_Start resumes. */
CADENZO_ENGINE_API int BASS_Pause(void);
/* Output volume 0..100, curve (v / 100)^2. */
CADENZO_ENGINE_API int BASS_SetVolume(uint32_t volume);
/* Output volume 0..100, or -1 on failure. */
CADENZO_ENGINE_API int BASS_GetVolume(void);
CADENZO_ENGINE_API int BASS_Set3DFactors(float distance, float rolloff, float doppler);
CADENZO_ENGINE_API int BASS_Get3DFactors(float* distance, float* rolloff, float* doppler);
CADENZO_ENGINE_API int BASS_Set3DPosition(const BASS_3DVECTOR* position,
                                          const BASS_3DVECTOR* velocity, const BASS_3DVECTOR* front,
                                          const BASS_3DVECTOR* top);
CADENZO_ENGINE_API int BASS_Get3DPosition(BASS_3DVECTOR* position, BASS_3DVECTOR* velocity,
                                          BASS_3DVECTOR* front, BASS_3DVECTOR* top);
CADENZO_ENGINE_API int BASS_Apply3D(void);
CADENZO_ENGINE_API int BASS_SetEAXParameters(int environment, float volume, float decay,
                                             float damp);
CADENZO_ENGINE_API int BASS_GetEAXParameters(uint32_t* environment, float* volume, float* decay,
                                             float* damp);
/* Loads module music from a file (`inMemory` 0, `file` a path) or from memory
 * (`inMemory` non-zero, `file` the data, `length` its size; the data must stay
 * valid until the music is freed). `offset`/`length` select part of a file
 * (length 0: to the end). Flags: BASS_MUSIC_CALC_LENGTH (the length is always
 * computed), BASS_STREAM_DECODE_ONLY. Rendered at 44100 Hz stereo. */
CADENZO_ENGINE_API HMUSIC BASS_MusicLoad(int inMemory, const void* file, BASS_BYTES offset,
                                         BASS_BYTES length, uint32_t flags);
CADENZO_ENGINE_API int BASS_MusicFree(HMUSIC handle);
/* Title of the module ("" when it has none); valid until the music is freed. */
CADENZO_ENGINE_API const char* BASS_MusicGetName(HMUSIC handle);
/* playbackLength non-zero (the program passes -1): playback length in bytes;
 * 0: number of orders. -1 on failure. */
CADENZO_ENGINE_API int32_t BASS_MusicGetLength(HMUSIC handle, int playbackLength);
/* Starts or resumes playback; non-zero when it (re)started. */
CADENZO_ENGINE_API int BASS_MusicPlay(HMUSIC handle);
/* Plays from `position` (low 16 bits order, high 16 bits row) when `reset` is
 * non-zero or the position is not 0xFFFFFFFF; `flags` -1 leaves the flags. */
CADENZO_ENGINE_API int BASS_MusicPlayEx(HMUSIC handle, uint32_t position, int flags, int reset);
/* Amplification 0..100 (50 = the module's own level, each step 0.5 dB). */
CADENZO_ENGINE_API int BASS_MusicSetAmplify(HMUSIC handle, uint32_t amplify);
/* Stereo separation 0..100 (50 = the module's own separation). */
CADENZO_ENGINE_API int BASS_MusicSetPanSep(HMUSIC handle, uint32_t separation);
/* 0: BASS_ChannelGetPosition reports bytes (the default). 1..256: it reports
 * the order in the low 16 bits and row x scale in the high 16 bits. */
CADENZO_ENGINE_API int BASS_MusicSetPositionScaler(HMUSIC handle, uint32_t scale);
CADENZO_ENGINE_API HSAMPLE BASS_SampleLoad(int inMemory, const void* file, BASS_BYTES offset,
                                           uint32_t length, uint32_t max, uint32_t flags);
CADENZO_ENGINE_API void* BASS_SampleCreate(uint32_t length, uint32_t freq, uint32_t max,
                                           uint32_t flags);
CADENZO_ENGINE_API HSAMPLE BASS_SampleCreateDone(void);
CADENZO_ENGINE_API int BASS_SampleFree(HSAMPLE handle);
CADENZO_ENGINE_API int BASS_SampleGetInfo(HSAMPLE handle, BASS_SAMPLE* info);
CADENZO_ENGINE_API int BASS_SampleSetInfo(HSAMPLE handle, const BASS_SAMPLE* info);
CADENZO_ENGINE_API HCHANNEL BASS_SamplePlay(HSAMPLE handle);
CADENZO_ENGINE_API HCHANNEL BASS_SamplePlayEx(HSAMPLE handle, uint32_t start, int freq, int volume,
                                              int pan, int loop);
CADENZO_ENGINE_API HCHANNEL BASS_SamplePlay3D(HSAMPLE handle, const BASS_3DVECTOR* position,
                                              const BASS_3DVECTOR* orientation,
                                              const BASS_3DVECTOR* velocity);
CADENZO_ENGINE_API HCHANNEL BASS_SamplePlay3DEx(HSAMPLE handle, const BASS_3DVECTOR* position,
                                                const BASS_3DVECTOR* orientation,
                                                const BASS_3DVECTOR* velocity, uint32_t start,
                                                int freq, int volume, int loop);
CADENZO_ENGINE_API int BASS_SampleStop(HSAMPLE handle);
/* Pull stream: `freq` Hz (100 to 192000), `chans` 1 or 2, 16-bit samples or
 * 8-bit unsigned ones with BASS_SAMPLE_8BITS; `proc` supplies the data on an
 * engine thread, with `user` as its last argument. Needs BASS_Init. */
CADENZO_ENGINE_API HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags,
                                             STREAMPROC proc, void* user);
/* File stream, decoder chosen by content: MPEG audio layers I-III, Ogg Vorbis,
 * WAV (PCM 8 to 32 bits, float). `inMemory`/`file`/`offset`/`length` as for
 * BASS_MusicLoad. Flags: 0 or BASS_STREAM_DECODE_ONLY. 0 on failure with
 * BASS_ERROR_FILE_OPEN, BASS_ERROR_FILE_FORMAT, BASS_ERROR_FILE_DAMAGED,
 * BASS_ERROR_CODEC or BASS_ERROR_NOT_INIT (playable streams need BASS_Init). */
CADENZO_ENGINE_API HSTREAM BASS_StreamCreateFile(int inMemory, const void* file, BASS_BYTES offset,
                                                 BASS_BYTES length, uint32_t flags);
/* Stops and frees a stream (file, pull or WMA). May not be called from the
 * stream's own STREAMPROC or DSPPROC. */
CADENZO_ENGINE_API int BASS_StreamFree(HSTREAM handle);
/* Length of the stream's data in bytes; -1 on failure (pull streams have no
 * length: BASS_ERROR_NOT_AVAILABLE). */
CADENZO_ENGINE_API BASS_BYTES BASS_StreamGetLength(HSTREAM handle);
/* Starts a stream, or resumes it when paused. flush non-zero: restart from an
 * empty buffer, from the start of a file stream, and from position 0 of a
 * pull stream. `flags` must be 0. */
CADENZO_ENGINE_API int BASS_StreamPlay(HSTREAM handle, int flush, uint32_t flags);
CADENZO_ENGINE_API int BASS_CDInit(const char* drive);
CADENZO_ENGINE_API int BASS_CDFree(void);
CADENZO_ENGINE_API int BASS_CDInDrive(void);
CADENZO_ENGINE_API int BASS_CDPlay(uint32_t track, int loop, int wait);
/* The channel's flags; BASS_SAMPLE_8BITS means it plays 8-bit data.
 * 0xFFFFFFFF on failure. */
CADENZO_ENGINE_API uint32_t BASS_ChannelGetFlags(HCHANNEL handle);
/* Stops a channel; its position stays where playback reached. */
CADENZO_ENGINE_API int BASS_ChannelStop(HCHANNEL handle);
CADENZO_ENGINE_API int BASS_ChannelPause(HCHANNEL handle);
CADENZO_ENGINE_API int BASS_ChannelResume(HCHANNEL handle);
/* freq: playback rate in Hz (100 to 192000, 0 the channel's own rate);
 * volume 0..100; pan -100..100; -1 leaves any of the three unchanged (so a pan
 * of exactly -1 cannot be set; -1 and 0 differ by 1% on the right side). */
CADENZO_ENGINE_API int BASS_ChannelSetAttributes(HCHANNEL handle, int freq, int volume, int pan);
CADENZO_ENGINE_API int BASS_ChannelGetAttributes(HCHANNEL handle, uint32_t* freq, uint32_t* volume,
                                                 int* pan);
CADENZO_ENGINE_API int BASS_ChannelSet3DAttributes(HCHANNEL handle, int mode, float min, float max,
                                                   int insideAngle, int outsideAngle,
                                                   int outsideVolume);
CADENZO_ENGINE_API int BASS_ChannelGet3DAttributes(HCHANNEL handle, uint32_t* mode, float* min,
                                                   float* max, uint32_t* insideAngle,
                                                   uint32_t* outsideAngle, uint32_t* outsideVolume);
CADENZO_ENGINE_API int BASS_ChannelSet3DPosition(HCHANNEL handle, const BASS_3DVECTOR* position,
                                                 const BASS_3DVECTOR* orientation,
                                                 const BASS_3DVECTOR* velocity);
CADENZO_ENGINE_API int BASS_ChannelGet3DPosition(HCHANNEL handle, BASS_3DVECTOR* position,
                                                 BASS_3DVECTOR* orientation,
                                                 BASS_3DVECTOR* velocity);
/* Seeks to a byte position of the channel's data (rounded down to a whole
 * frame), flushing what was decoded ahead. Exact to the sample for WAV and Ogg, to the frame for
 * MPEG audio. Pull streams cannot seek (BASS_ERROR_NOT_AVAILABLE). */
CADENZO_ENGINE_API int BASS_ChannelSetPosition(HCHANNEL handle, BASS_BYTES position);
/* Byte position of the data that has reached the output device (for a
 * decode-only channel: the data read so far); -1 on failure. */
CADENZO_ENGINE_API BASS_BYTES BASS_ChannelGetPosition(HCHANNEL handle);
/* Peak levels of what is audible now: left in the low 16 bits, right in the
 * high 16 bits, 0 to 32768. 0xFFFFFFFF on failure. */
CADENZO_ENGINE_API uint32_t BASS_ChannelGetLevel(HCHANNEL handle);
/* length BASS_DATA_FFT512: `buffer` receives 256 floats, magnitudes of a
 * 512-sample Hann-windowed FFT of the channel's sound audible now (after DSP
 * callbacks and effects, before volume and pan; left and right averaged), bin
 * k at k x device rate / 512 Hz, a full-scale sine giving about 1.0 in its
 * bin; returns 1024 (bytes written). Not for decode-only channels.
 * Otherwise, on a decode-only channel: decodes up to `length` bytes of channel
 * data into `buffer` and returns the count (0 at the end, with
 * BASS_ERROR_ENDED); on other channels: copies up to `length` bytes (at most
 * 8192 frames) of the channel's most recent audible sound as 16-bit stereo at
 * the device rate.
 * Returns -1 (BASS_DATA_FAILED) on failure. */
CADENZO_ENGINE_API int32_t BASS_ChannelGetData(HCHANNEL handle, void* buffer, uint32_t length);
/* Registers `proc` for event `type` (BASS_SYNC_END; `param` must be 0); it
 * stays registered until removed or the channel is freed, so it reports
 * every end, also after the channel was restarted. */
CADENZO_ENGINE_API HSYNC BASS_ChannelSetSync(HCHANNEL handle, uint32_t type, BASS_BYTES param,
                                             SYNCPROC proc, void* user);
CADENZO_ENGINE_API int BASS_ChannelRemoveSync(HCHANNEL handle, HSYNC sync);
/* Installs a DSP callback at the end of the channel's DSP chain. Once
 * BASS_ChannelRemoveDSP returns, the callback is no longer running or called. */
CADENZO_ENGINE_API HDSP BASS_ChannelSetDSP(HCHANNEL handle, DSPPROC proc, void* user);
CADENZO_ENGINE_API int BASS_ChannelRemoveDSP(HCHANNEL handle, HDSP dsp);
CADENZO_ENGINE_API int BASS_ChannelSetEAXMix(HCHANNEL handle, float mix);
CADENZO_ENGINE_API int BASS_ChannelGetEAXMix(HCHANNEL handle, float* mix);
CADENZO_ENGINE_API HSTREAM BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags,
                                                const char* saveFile);
/* File position of a file stream (BASS_FILEPOS_*); -1 on failure. */
CADENZO_ENGINE_API BASS_BYTES BASS_StreamGetFilePosition(HSTREAM handle, uint32_t mode);
CADENZO_ENGINE_API int BASS_CDGetTracks(void);                    /* not available: -1 */
CADENZO_ENGINE_API int32_t BASS_CDGetTrackLength(uint32_t track); /* not available: -1 */
/* BASS_ACTIVE_* of the channel; 0 also for a bad handle (BASS_ERROR_HANDLE). */
CADENZO_ENGINE_API int BASS_ChannelIsActive(HCHANNEL handle);
CADENZO_ENGINE_API const char* BASS_CDGetID(uint32_t id); /* not available: NULL */
/* Adds an effect of kind BASS_FX_ECHO, BASS_FX_PARAMEQ or BASS_FX_REVERB with
 * its default parameters, after the channel's DSP callbacks. */
CADENZO_ENGINE_API HFX BASS_ChannelSetFX(HCHANNEL handle, uint32_t type);
CADENZO_ENGINE_API int BASS_ChannelRemoveFX(HCHANNEL handle, HFX fx);
/* `params` points at the record of the effect's kind; out-of-range values
 * are refused with BASS_ERROR_ILLEGAL_PARAM. */
CADENZO_ENGINE_API int BASS_FXSetParameters(HFX fx, const void* params);
/* Copies the parameters in force (the defaults, or what was last set). */
CADENZO_ENGINE_API int BASS_FXGetParameters(HFX fx, void* params);
/* Links `other` to `handle`: starting, stopping, pausing or resuming `handle`
 * does the same to `other`. */
CADENZO_ENGINE_API int BASS_ChannelSetLink(HCHANNEL handle, HCHANNEL other);
CADENZO_ENGINE_API int BASS_ChannelRemoveLink(HCHANNEL handle, HCHANNEL other);
/* Fill the channel's buffer before playback starts; returns once it is full
 * or the data ended (waits at most 2 s). */
CADENZO_ENGINE_API int BASS_MusicPreBuf(HMUSIC handle);
CADENZO_ENGINE_API int BASS_StreamPreBuf(HSTREAM handle);
/* Wakes every channel's engine thread to top up its buffer now. */
CADENZO_ENGINE_API int BASS_Update(void);
/* Tags of a file stream (BASS_TAG_META); NULL on failure. Valid until the
 * stream is freed. */
CADENZO_ENGINE_API const char* BASS_StreamGetTags(HSTREAM handle, uint32_t tags);
/* Seconds of channel data in `bytes`; negative on failure. */
CADENZO_ENGINE_API float BASS_ChannelBytes2Seconds(HCHANNEL handle, BASS_BYTES bytes);
/* Bytes of channel data in `seconds`, rounded to the nearest whole frame; -1
 * on failure. */
CADENZO_ENGINE_API BASS_BYTES BASS_ChannelSeconds2Bytes(HCHANNEL handle, float seconds);
CADENZO_ENGINE_API int BASS_SetCLSID(uint32_t kind, const void* clsid); /* not available */
/* Volume 0..100 of one channel of the module (0-based). */
CADENZO_ENGINE_API int BASS_MusicSetChannelVol(HMUSIC handle, uint32_t channel, uint32_t volume);
/* 0..100, or -1 on failure. */
CADENZO_ENGINE_API int BASS_MusicGetChannelVol(HMUSIC handle, uint32_t channel);
CADENZO_ENGINE_API const char* BASS_RecordGetDeviceDescription(int device);
CADENZO_ENGINE_API int BASS_RecordInit(int device);
CADENZO_ENGINE_API int BASS_RecordFree(void);
CADENZO_ENGINE_API int BASS_RecordGetInfo(BASS_RECORDINFO* info);
CADENZO_ENGINE_API HRECORD BASS_RecordStart(uint32_t freq, uint32_t flags, RECORDPROC proc,
                                            void* user);
CADENZO_ENGINE_API int BASS_CDDoor(int open);
CADENZO_ENGINE_API const char* BASS_RecordGetInputName(int input);
CADENZO_ENGINE_API int BASS_RecordSetInput(int input, uint32_t setting);
CADENZO_ENGINE_API int32_t BASS_RecordGetInput(int input); /* not available: -1 */
CADENZO_ENGINE_API uint32_t BASS_SetNetConfig(uint32_t option, uint32_t value); /* 0xFFFFFFFF */
/* Slides the attributes to the given values over `timeMs`; -1 leaves one
 * alone. A later BASS_ChannelSetAttributes of an attribute ends its slide. */
CADENZO_ENGINE_API int BASS_ChannelSlideAttributes(HCHANNEL handle, int freq, int volume, int pan,
                                                   uint32_t timeMs);
/* Non-zero while any attribute of the channel is sliding. */
CADENZO_ENGINE_API int BASS_ChannelIsSliding(HCHANNEL handle);

/* ---- Cadenzo's own additions ----------------------------------------------- */

/* A linear gain, 0 to 1000 (1 = unity, the value a channel starts with),
 * multiplied with the channel's volume and pan: it can raise a level, which
 * the volume of 0 to 100 cannot, and leaves volume, slides and mute as they
 * are. Any channel: file streams, pull streams, music. A change on a playing
 * channel is heard at once. What leaves the mix above full scale is clipped.
 * BASS_ERROR_ILLEGAL_PARAM for a gain outside 0 to 1000 or not a number.
 * Application thread. */
CADENZO_ENGINE_API int CADENZO_ChannelSetGain(HCHANNEL handle, float gain);
/* The gain last set (1 unless set). */
CADENZO_ENGINE_API int CADENZO_ChannelGetGain(HCHANNEL handle, float* gain);

/* ---- WMA add-on functions (libbasswma.so), in the loader's order ---------- */

/* WMA file stream (wmav1, wmav2); arguments and flags as
 * BASS_StreamCreateFile. The returned stream is an engine channel: every
 * BASS_Channel* and BASS_Stream* function works on it. */
CADENZO_ENGINE_API HSTREAM BASS_WMA_StreamCreateFile(int inMemory, const void* file,
                                                     BASS_BYTES offset, BASS_BYTES length,
                                                     uint32_t flags);
/* As BASS_ChannelSetSync. */
CADENZO_ENGINE_API HSYNC BASS_WMA_ChannelSetSync(HSTREAM handle, uint32_t type, BASS_BYTES param,
                                                 SYNCPROC proc, void* user);
CADENZO_ENGINE_API void* BASS_WMA_GetIWMReader(HSTREAM handle); /* not available: NULL */
CADENZO_ENGINE_API const uint32_t* BASS_WMA_EncodeGetRates(uint32_t freq, uint32_t flags);
CADENZO_ENGINE_API HWMENCODE BASS_WMA_EncodeOpenFile(uint32_t freq, uint32_t flags,
                                                     uint32_t bitrate, const char* file);
CADENZO_ENGINE_API HWMENCODE BASS_WMA_EncodeOpenNetwork(uint32_t freq, uint32_t flags,
                                                        uint32_t bitrate, uint32_t port,
                                                        uint32_t clients);
CADENZO_ENGINE_API uint32_t BASS_WMA_EncodeGetPort(HWMENCODE handle); /* not available: 0 */
CADENZO_ENGINE_API int BASS_WMA_EncodeSetNotify(HWMENCODE handle, CLIENTCONNECTPROC proc,
                                                void* user);
CADENZO_ENGINE_API int32_t BASS_WMA_EncodeGetClients(HWMENCODE handle); /* -1 */
CADENZO_ENGINE_API int BASS_WMA_EncodeSetTag(HWMENCODE handle, const char* tag, const char* text);
CADENZO_ENGINE_API int BASS_WMA_EncodeWrite(HWMENCODE handle, const void* buffer, uint32_t length);
CADENZO_ENGINE_API int BASS_WMA_EncodeClose(HWMENCODE handle);

/* ---- Name lists for run-time binding -------------------------------------
 * X(name) once per function, in the order the loader looks them up. The
 * pointer type of each is PFN_<name>, declared below from the same list:
 *     #define SLOT(name) PFN_##name name;
 *     struct Entries { CADENZO_ENGINE_FUNCTIONS(SLOT) };
 */
/* clang-format off */
#define CADENZO_ENGINE_FUNCTIONS(X)                                                         \
    X(BASS_GetVersion) X(BASS_GetDeviceDescription) X(BASS_SetBufferLength)                 \
    X(BASS_SetGlobalVolumes) X(BASS_GetGlobalVolumes) X(BASS_SetLogCurves)                  \
    X(BASS_Set3DAlgorithm) X(BASS_ErrorGetCode) X(BASS_Init) X(BASS_Free)                   \
    X(BASS_GetDSoundObject) X(BASS_GetInfo) X(BASS_GetCPU) X(BASS_Start) X(BASS_Stop)       \
    X(BASS_Pause) X(BASS_SetVolume) X(BASS_GetVolume) X(BASS_Set3DFactors)                  \
    X(BASS_Get3DFactors) X(BASS_Set3DPosition) X(BASS_Get3DPosition) X(BASS_Apply3D)        \
    X(BASS_SetEAXParameters) X(BASS_GetEAXParameters) X(BASS_MusicLoad) X(BASS_MusicFree)   \
    X(BASS_MusicGetName) X(BASS_MusicGetLength) X(BASS_MusicPlay) X(BASS_MusicPlayEx)       \
    X(BASS_MusicSetAmplify) X(BASS_MusicSetPanSep) X(BASS_MusicSetPositionScaler)           \
    X(BASS_SampleLoad) X(BASS_SampleCreate) X(BASS_SampleCreateDone) X(BASS_SampleFree)     \
    X(BASS_SampleGetInfo) X(BASS_SampleSetInfo) X(BASS_SamplePlay) X(BASS_SamplePlayEx)     \
    X(BASS_SamplePlay3D) X(BASS_SamplePlay3DEx) X(BASS_SampleStop) X(BASS_StreamCreate)     \
    X(BASS_StreamCreateFile) X(BASS_StreamFree) X(BASS_StreamGetLength) X(BASS_StreamPlay)  \
    X(BASS_CDInit) X(BASS_CDFree) X(BASS_CDInDrive) X(BASS_CDPlay) X(BASS_ChannelGetFlags)  \
    X(BASS_ChannelStop) X(BASS_ChannelPause) X(BASS_ChannelResume)                          \
    X(BASS_ChannelSetAttributes) X(BASS_ChannelGetAttributes)                               \
    X(BASS_ChannelSet3DAttributes) X(BASS_ChannelGet3DAttributes)                           \
    X(BASS_ChannelSet3DPosition) X(BASS_ChannelGet3DPosition) X(BASS_ChannelSetPosition)    \
    X(BASS_ChannelGetPosition) X(BASS_ChannelGetLevel) X(BASS_ChannelGetData)               \
    X(BASS_ChannelSetSync) X(BASS_ChannelRemoveSync) X(BASS_ChannelSetDSP)                  \
    X(BASS_ChannelRemoveDSP) X(BASS_ChannelSetEAXMix) X(BASS_ChannelGetEAXMix)              \
    X(BASS_StreamCreateURL) X(BASS_StreamGetFilePosition) X(BASS_CDGetTracks)               \
    X(BASS_CDGetTrackLength) X(BASS_ChannelIsActive) X(BASS_CDGetID) X(BASS_ChannelSetFX)   \
    X(BASS_ChannelRemoveFX) X(BASS_FXSetParameters) X(BASS_FXGetParameters)                 \
    X(BASS_ChannelSetLink) X(BASS_ChannelRemoveLink) X(BASS_MusicPreBuf)                    \
    X(BASS_StreamPreBuf) X(BASS_Update) X(BASS_StreamGetTags) X(BASS_ChannelBytes2Seconds)  \
    X(BASS_ChannelSeconds2Bytes) X(BASS_SetCLSID) X(BASS_MusicSetChannelVol)                \
    X(BASS_MusicGetChannelVol) X(BASS_RecordGetDeviceDescription) X(BASS_RecordInit)        \
    X(BASS_RecordFree) X(BASS_RecordGetInfo) X(BASS_RecordStart) X(BASS_CDDoor)             \
    X(BASS_RecordGetInputName) X(BASS_RecordSetInput) X(BASS_RecordGetInput)                \
    X(BASS_SetNetConfig) X(BASS_ChannelSlideAttributes) X(BASS_ChannelIsSliding)            \
    X(CADENZO_ChannelSetGain) X(CADENZO_ChannelGetGain)

#define CADENZO_WMA_FUNCTIONS(X)                                                            \
    X(BASS_WMA_StreamCreateFile) X(BASS_WMA_ChannelSetSync) X(BASS_WMA_GetIWMReader)        \
    X(BASS_WMA_EncodeGetRates) X(BASS_WMA_EncodeOpenFile) X(BASS_WMA_EncodeOpenNetwork)     \
    X(BASS_WMA_EncodeGetPort) X(BASS_WMA_EncodeSetNotify) X(BASS_WMA_EncodeGetClients)      \
    X(BASS_WMA_EncodeSetTag) X(BASS_WMA_EncodeWrite) X(BASS_WMA_EncodeClose)

/* clang-format on */
#define CADENZO_ENGINE_FUNCTION_COUNT 109
#define CADENZO_WMA_FUNCTION_COUNT 12

/* Pointer types, PFN_<name>, for every function above, made from the same
 * lists so that they cannot drift from the declarations. */
#if defined(__cplusplus)
#define CADENZO_DECLARE_PFN(name) typedef decltype(&name) PFN_##name;
#else
#define CADENZO_DECLARE_PFN(name) typedef __typeof__(&name) PFN_##name;
#endif
CADENZO_ENGINE_FUNCTIONS(CADENZO_DECLARE_PFN)
CADENZO_WMA_FUNCTIONS(CADENZO_DECLARE_PFN)
#undef CADENZO_DECLARE_PFN

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CADENZO_ENGINE_H */
