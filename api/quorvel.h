/*
 * Quorvel: a 15.2 kbit/s low-delay backward-adaptive CELP speech codec.
 *
 * The library offers one format ("flavor"): 8000 Hz, 16-bit mono speech in
 * 20 ms frames of 38 bytes (32 codewords, 304 bits). The decoder turns coded
 * frames into 16-bit PCM at 8000 Hz; the encoder takes 16-bit mono PCM at
 * 8000, 11025, 22050 or 44100 Hz and produces one coded frame per call.
 *
 * Walkthrough (error handling shortened):
 *
 *     QVHandle codec = NULL;
 *     QVOpenCodec2(&codec, 0);
 *     QVAudioFormat format = {8000, 16, 1};
 *     if (QVInitDecoder(codec, &format) == QV_OK) {
 *         uint32_t pcmBytes = 0;
 *         // pcm must have room for (codedBytes / 38) * 320 bytes.
 *         QVDecode(codec, coded, codedBytes, pcm, &pcmBytes, 0);
 *         QVFreeDecoder(codec);
 *     }
 *     QVCloseCodec(codec);
 *
 * Encoding: fill a QVEncoderSetup with the input's sample rate, call
 * QVInitEncoder, then call QVEncode once per frame with
 * setup.inputSamplesPerFrame input samples; each call writes 38 bytes.
 *
 * Threads: decoder instances are independent of each other, and so are
 * encoder instances. Flavor-property queries share one value buffer for the
 * whole process: call QVGetFlavorProperty from one thread at a time and copy
 * the value before the next query.
 *
 * All numbers in records and buffers are little-endian. PCM samples are
 * 16-bit signed, mono, back to back.
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stdint.h>

/*
 * Calling convention (QV_CALL). 64-bit Windows has only one. The 32-bit
 * quorvel.dll comes in two builds with the same exports under the same
 * names: the usual one uses __stdcall (the function removes its arguments
 * from the stack), the one built with -DQUORVEL_WIN32_CALL=cdecl uses
 * __cdecl (the caller removes them). A host of the cdecl build defines
 * QUORVEL_WIN32_CDECL before it includes this header; the build's CMake
 * target passes it on to whatever links it. A host compiled for the other
 * convention does not link against a build's import library (the symbol
 * names differ), and one that loads the DLL at run time unbalances its
 * stack at the first call.
 */
#if defined(_WIN32)
#if defined(_WIN64)
#define QV_CALL
#elif defined(QUORVEL_WIN32_CDECL)
#define QV_CALL __cdecl
#else
#define QV_CALL __stdcall
#endif
#if defined(QUORVEL_BUILDING_LIBRARY)
#define QV_EXPORT
#else
#define QV_EXPORT __declspec(dllimport)
#endif
#else
#define QV_CALL
#if defined(QUORVEL_BUILDING_LIBRARY)
#define QV_EXPORT __attribute__((visibility("default")))
#else
#define QV_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define QV_OK 0                       /* success */
#define QV_ERROR_FORMAT ((int32_t)-1) /* unsupported format, failed set-up, not ready */
#define QV_ERROR_INVALID_ARGUMENT ((int32_t)0x80070057) /* null handle or record */

/* Coded format. */
#define QV_FRAME_BYTES 38u      /* bytes per coded frame */
#define QV_FRAME_SAMPLES 160u   /* decoded samples per frame, at 8000 Hz */
#define QV_FRAME_PCM_BYTES 320u /* decoded bytes per frame */

/* Flavor properties with a name (QVGetFlavorProperty). */
#define QV_PROPERTY_FLAVOR_NAME 0        /* text: "15.2 Kbps Voice" */
#define QV_PROPERTY_FLAVOR_DESCRIPTION 4 /* text */
#define QV_PROPERTY_FRAME_BYTES 6        /* uint32_t: 38 */
#define QV_PROPERTY_FLAVOR_LABEL 7       /* text: product and version */
#define QV_PROPERTY_FRAME_BITS 20        /* uint32_t: 304 */

/* Opaque codec instance. */
typedef struct QVCodec* QVHandle;

#pragma pack(push, 1)
/* 8 bytes. */
typedef struct QVAudioFormat {
  uint32_t sampleRate;    /* samples per second */
  uint16_t bitsPerSample; /* bits per sample */
  uint16_t channels;      /* channel count */
} QVAudioFormat;

/* 16 bytes. QVInitEncoder reads format.sampleRate and writes the rest. */
typedef struct QVEncoderSetup {
  uint32_t inputSamplesPerFrame; /* out: 16-bit samples read by each QVEncode */
  uint32_t frameBytes;           /* out: bytes written by each QVEncode: 38 */
  QVAudioFormat format;          /* in: only sampleRate is examined */
} QVEncoderSetup;
#pragma pack(pop)

/*
 * Creates a codec instance and stores its handle through `handle` (null when
 * memory runs out). With a null `handle` nothing is created or stored.
 * `reserved` is not examined. Returns QV_OK.
 */
QV_EXPORT int32_t QV_CALL QVOpenCodec2(QVHandle* handle, uint32_t reserved);

/* Destroys an instance; a null handle is accepted. Returns QV_OK. */
QV_EXPORT int32_t QV_CALL QVCloseCodec(QVHandle handle);

/* Returns the number of flavors: 1. The handle is not examined. */
QV_EXPORT uint16_t QV_CALL QVGetNumberOfFlavors(QVHandle handle);

/*
 * Returns property `propertyId` of flavor `flavorIndex` and writes its size
 * in bytes through `size`, or returns null with size 0 when there is no such
 * property (ids 8 to 18 and above 20, flavor index 1 or more). The value
 * stays owned by the library and valid until the next query for flavor 0,
 * from any instance; copy it before asking again and never free it.
 * Text properties (0, 4, 7) end with a zero byte that the size includes;
 * they come in the language that the registry setting
 * Software\Brantis\Languages\Locale names (read again at every text query),
 * from the language libraries listed for it, else in English. Names are cut
 * to 49 characters, the other texts to 255.
 *
 *   id 0 name (at most 50 bytes)   1 uint32 28800   2, 3 format record
 *   (10 bytes: uint16 1, then a QVAudioFormat of 8000 Hz, 16 bits, 1
 *   channel)   4 description (at most 256 bytes)   5 uint16 2
 *   6 uint32 38 (bytes per frame)   7 label (at most 256 bytes)
 *   19 uint32 4000   20 uint32 304 (bits per frame)
 *
 * A null `size` returns null and leaves the previous value valid. The
 * handle is not examined.
 */
QV_EXPORT const void* QV_CALL QVGetFlavorProperty(QVHandle handle, uint16_t flavorIndex,
                                                  uint16_t propertyId, uint16_t* size);

/* Selects a flavor; there is one. Returns QV_OK, or
 * QV_ERROR_INVALID_ARGUMENT for a null handle. */
QV_EXPORT int32_t QV_CALL QVSetFlavor(QVHandle handle, uint16_t flavorIndex);

/*
 * Prepares the instance as a decoder. The format must be exactly 8000 Hz,
 * 16 bits, 1 channel. Returns QV_OK, QV_ERROR_FORMAT for any other format
 * or when memory runs out (the instance is left as it was), or
 * QV_ERROR_INVALID_ARGUMENT for a null handle or format.
 *
 * Calling it again on an instance that has decoded restarts only the
 * adaptation: the synthesis filter, the gain predictor, their analysis
 * windows, the log-gain history and the frame-loss concealment start over.
 * The sample history, the synthesis filter's memory, the history slot and
 * the adaptation's phase toggle keep what the earlier frames left, so the
 * instance does not decode a new stream exactly as a fresh one would. To
 * match, bit for bit, a far end that starts a new stream, decode it with a
 * new instance (QVOpenCodec2, then QVInitDecoder).
 */
QV_EXPORT int32_t QV_CALL QVInitDecoder(QVHandle handle, const QVAudioFormat* format);

/*
 * Decodes the floor(inputBytes / 38) whole frames at `input` into 160
 * samples each at `output`, which must have room for that many samples, and
 * writes the number of output bytes (frames * 320) through `outputBytes`.
 * A partial frame at the end is not decoded and not kept: pass those bytes
 * again at the front of the next call. An instance that no successful
 * QVInitDecoder prepared decodes nothing and reports 0. `reserved` is not
 * examined. Returns QV_OK, or QV_ERROR_INVALID_ARGUMENT (nothing decoded,
 * 0 reported where `outputBytes` allows) when a pointer is null.
 */
QV_EXPORT int32_t QV_CALL QVDecode(QVHandle handle, const void* input, uint32_t inputBytes,
                                   void* output, uint32_t* outputBytes, uint32_t reserved);

/* Ends decoding; the decoder holds nothing outside its instance, so this
 * does nothing. */
QV_EXPORT void QV_CALL QVFreeDecoder(QVHandle handle);

/*
 * Prepares the instance as an encoder for setup->format.sampleRate (8000,
 * 11025, 22050 or 44100 Hz; the input is always taken as 16-bit mono) and
 * writes inputSamplesPerFrame (160, 220, 440 or 880) and frameBytes (38)
 * into the record. Returns QV_OK, QV_ERROR_FORMAT for another rate (record
 * unchanged) or when memory runs out, or QV_ERROR_INVALID_ARGUMENT for a
 * null handle or record.
 *
 * Calling it again on an instance that has encoded (at this or another
 * rate) restarts the adaptation, as QVInitDecoder does, and the weighting
 * filter with its analysis, and clears the input samples it keeps.
 * The sample history, the memories of the synthesis and weighting filters,
 * the history slot and the adaptation's phase toggle keep what the earlier
 * frames left, so the next frames differ from a fresh encoder's, and a
 * fresh decoder at the far end no longer reconstructs exactly what this
 * encoder does. Start each new stream with a new instance.
 */
QV_EXPORT int32_t QV_CALL QVInitEncoder(QVHandle handle, QVEncoderSetup* setup);

/*
 * Encodes one frame: reads inputSamplesPerFrame samples from `input` and
 * writes 38 bytes to `output`. Returns QV_OK, QV_ERROR_FORMAT when the
 * instance is not a prepared encoder (nothing is written), or
 * QV_ERROR_INVALID_ARGUMENT for a null pointer.
 */
QV_EXPORT int32_t QV_CALL QVEncode(QVHandle handle, const int16_t* input, uint8_t* output);

/* Releases the encoder buffers of this instance; QVEncode then fails until
 * the next QVInitEncoder. Calling it twice, or with a null handle, is
 * harmless. */
QV_EXPORT void QV_CALL QVFreeEncoder(QVHandle handle);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_H */
