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
 * frames the output fades to exact silence within 60 ms and stays silent;
 * neither the concealed frames nor the first two frames decoded after them
 * rise above the peak of the 100 ms of output before the loss. Without a
 * lost frame, QVDecode's output is exactly what it is without this call.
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

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_EXTENSIONS_H */
