/*
 * Quorvel extensions: calls that the Linux library libquorvel.so offers
 * beyond the eleven functions of quorvel.h. The Windows DLLs do not export
 * them; a host that must run on both looks them up at run time or keeps to
 * quorvel.h.
 *
 * Frame-loss concealment. A host that receives coded frames over a network
 * calls QVConcealFrame once for each frame that did not arrive, in the
 * frame's place, and then goes on decoding with QVDecode:
 *
 *     for (each 20 ms frame of the stream) {
 *         uint32_t pcmBytes = 0;
 *         if (arrived)
 *             QVDecode(codec, frame, QV_FRAME_BYTES, pcm, &pcmBytes, 0);
 *         else
 *             QVConcealFrame(codec, pcm, &pcmBytes);
 *         play(pcm, pcmBytes); // 320 bytes either way
 *     }
 *
 * The decoder's filters and gain are rebuilt from its own output, so a lost
 * frame cannot simply be skipped: the concealed frame continues the speech
 * from its last pitch cycle and moves the decoder's state on as a decoded
 * frame would, which brings it back into step with the far end's encoder
 * within a few frames once frames arrive again. Over consecutive lost
 * frames the output fades to exact silence within 30 ms and stays silent;
 * neither the concealed frames nor the first frame decoded after them rise
 * above the peak of the 100 ms of output before the loss, and the four
 * frames decoded after that not above the loudest decoded frame of the
 * second before it. Without a lost frame, QVDecode's output is exactly what
 * it is without this call.
 *
 * Many streams per core. A gateway or a batch transcoder that carries many
 * independent streams hands one frame of each to a single call, and the
 * library advances them side by side, so that one core carries two to
 * three times the decoding streams it carries through QVDecode one at a
 * time (the encoder gains less: its codebook search already fills the
 * core). Every stream's output is exactly what QVDecode or QVEncode gives
 * that instance alone; streams may start, stop and change place in the
 * arrays between calls, and encoders at different rates may share a call:
 *
 *     QVHandle decoders[64];       // each prepared by QVInitDecoder
 *     const void* frames[64];      // the next 38-byte frame of each
 *     void* pcm[64];               // room for 160 samples each
 *     for (each 20 ms) {
 *         for (i = 0; i < active; ++i) { frames[i] = ...; pcm[i] = ...; }
 *         if (QVDecodeStreams(decoders, frames, pcm, active) != QV_OK) ...
 *     }
 *
 * Neither call allocates memory. The lanes in which a group of streams
 * advances, the group's adaptation and the decoded samples before they are
 * copied out live in the group's first instance, allocated by QVInitDecoder
 * or QVInitEncoder, so that a call's stack holds only its vector's values.
 * An instance is used by one thread at a time, as with QVDecode: split the
 * streams among threads, never one instance between two calls at once.
 *
 * Stack, measured on x86-64 (AVX2) on threads whose whole stack is the
 * budget, the thread's own start included, built with GCC (clang): QVDecode
 * 8.5 KB (11.0), QVConcealFrame 9.1 KB (9.0), QVEncode 10.1 KB (10.2) at
 * 8000 Hz and 14.9 KB (14.9) at the other rates, all within 16 KB;
 * QVDecodeStreams 14.2 KB (20.7) and QVEncodeStreams 24.8 KB (26.4) for 64
 * streams, within 32 KB.
 */
#ifndef QUORVEL_EXTENSIONS_H
#define QUORVEL_EXTENSIONS_H

#include "quorvel.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Conceals one lost frame: writes QV_FRAME_SAMPLES (160) samples to
 * `output` and their size, QV_FRAME_PCM_BYTES (320), through `outputBytes`.
 *
 *   handle       in   a decoder prepared by QVInitDecoder
 *   output       out  room for 160 16-bit samples, any alignment
 *   outputBytes  out  bytes written: 320, or 0
 *
 * An instance that no successful QVInitDecoder prepared conceals nothing
 * and reports 0, as QVDecode decodes nothing there. Returns QV_OK, or
 * QV_ERROR_INVALID_ARGUMENT (nothing written, 0 reported where
 * `outputBytes` allows) when a pointer is null.
 */
QV_EXPORT int32_t QV_CALL QVConcealFrame(QVHandle handle, void* output, uint32_t* outputBytes);

/*
 * Decodes one frame for each of `count` decoders together: frame i of
 * `inputs` through decoder i of `handles` into buffer i of `outputs`.
 *
 *   handles  in   count distinct instances, each prepared by QVInitDecoder
 *   inputs   in   inputs[i]: one coded frame, QV_FRAME_BYTES (38) bytes
 *   outputs  out  outputs[i]: room for QV_FRAME_SAMPLES (160) 16-bit
 *                 samples, any alignment
 *   count    in   number of streams; 0 decodes nothing
 *
 * Returns QV_OK when every stream has decoded its frame. Before decoding
 * anything it checks every stream, and decodes nothing, writes nothing and
 * moves no decoder on when it returns
 *   QV_ERROR_INVALID_ARGUMENT  an array pointer is null while count is not
 *                              0, an entry of an array is null, or an
 *                              instance appears twice
 *   QV_ERROR_FORMAT            an instance that no successful
 *                              QVInitDecoder prepared
 */
QV_EXPORT int32_t QV_CALL QVDecodeStreams(const QVHandle* handles, const void* const* inputs,
                                          void* const* outputs, uint32_t count);

/*
 * Encodes one frame for each of `count` encoders together: input frame i
 * through encoder i of `handles` into coded frame i of `outputs`.
 *
 *   handles  in   count distinct instances, each prepared by QVInitEncoder
 *                 (at any of its rates, not necessarily the same)
 *   inputs   in   inputs[i]: the inputSamplesPerFrame 16-bit samples that
 *                 QVInitEncoder reported for instance i, any alignment
 *   outputs  out  outputs[i]: room for QV_FRAME_BYTES (38) bytes
 *   count    in   number of streams; 0 encodes nothing
 *
 * Returns QV_OK when every stream has encoded its frame. Before encoding
 * anything it checks every stream, and encodes nothing, writes nothing and
 * moves no encoder on when it returns
 *   QV_ERROR_INVALID_ARGUMENT  an array pointer is null while count is not
 *                              0, an entry of an array is null, or an
 *                              instance appears twice
 *   QV_ERROR_FORMAT            an instance that is not a ready encoder (no
 *                              successful QVInitEncoder, or QVFreeEncoder
 *                              since), as QVEncode
 */
QV_EXPORT int32_t QV_CALL QVEncodeStreams(const QVHandle* handles, const int16_t* const* inputs,
                                          uint8_t* const* outputs, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_EXTENSIONS_H */
