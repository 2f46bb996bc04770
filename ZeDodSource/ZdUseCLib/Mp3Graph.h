// MP3 to PCM through a DirectShow filter graph: a memory source over the file, the decoders
// the graph finds, a sample grabber that takes PCM audio and a null renderer. The conversion
// (ConvertMp3ToPcm, declared with the sound converter) decodes the whole file at once into a
// block of the converter's; the two pieces here wire the graph and collect what it delivers.
#pragma once

#include <cstddef>

#include "platform/dshow/MemReader.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/SampleGrabber.h"

namespace ZeDod {

// The filter's first pin of the direction (0 input, 1 output) with a reference the caller
// releases; null when it has none.
D_IPin* FindFilterPinByDirection(D_IBaseFilter* filter, int direction);

// The grabber's callback: appends the sample's bytes to the PCM block of the SoundConverter
// given as `user`, growing the block by whole megabytes; a growth that fails (or that the
// block's 32-bit sizes cannot describe) releases the block and leaves it null, and later
// samples are ignored. Always 0, so the graph goes on.
HRESULT Mp3SampleCallback(D_IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL typeChanged,
                          void* user);

// What the conversion uses of the library, replaceable by tests: the graph's own objects,
// the PCM blocks' allocator and the message pump (non-zero: the program is ending).
struct Mp3ConvertServices {
  D_CMemStream* (*CreateMemStream)(const void* data, LONGLONG length);
  D_CMemReader* (*CreateMemReader)(D_CMemStream* stream, const AM_MEDIA_TYPE* type);
  D_CSampleGrabber* (*CreateSampleGrabber)(D_IUnknown* outer, HRESULT* result);
  void* (*Allocate)(std::size_t bytes);
  int (*ProcessWindowMessages)();
};
Mp3ConvertServices& GetMp3ConvertServices();
void ResetMp3ConvertServices();

}  // namespace ZeDod
