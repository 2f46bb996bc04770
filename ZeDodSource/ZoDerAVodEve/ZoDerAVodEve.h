// The Ogg Theora movie decoder: a stream is indexed once at open (pages, keyframes, the
// packet of every frame), then decoded on a thread of its own into a ring of frames ahead of
// the frame the main thread asks for. The main thread moves that frame (steps from the movie
// clock, or seeks) and takes the frame the thread has ready as Y and UV plane graphs, as an
// XRGB8 image, or (Direct3D 9 only) as a YUV surface.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdFile/ZdFile.h"

namespace ZeDod {

struct BaseImage;
struct TheoraDecoder;

struct TheoraMovieInfo {
  double FramesPerSecond;
  int TotalFrames;
  int Width;   // the displayed picture, not the coded frame
  int Height;
};

// Null when the stream is not Ogg, carries no Theora video or fails (no log line for those);
// allocation failures log their line first. The stream table is a whole one (as the file and
// memory stream tables are): the decoder reads, seeks and asks for the end through it.
TheoraDecoder* OpenTheoraDecoder(const StreamFunctions* functions, void* stream, int cpuConversion, int async);
// Ends the thread (waiting for it) and releases everything but the stream, which stays the
// caller's (it closes it also after a failed open).
void CloseTheoraDecoder(TheoraDecoder* decoder);

int GetTheoraMovieInfo(TheoraDecoder* decoder, TheoraMovieInfo* info);
int GetTheoraCurrentFrame(TheoraDecoder* decoder);
int SeekTheoraFrame(TheoraDecoder* decoder, int frame);
int SeekTheoraTime(TheoraDecoder* decoder, std::int64_t microseconds);
int AdvanceTheoraFrames(TheoraDecoder* decoder, int count);
// 1 when the ring holds `frame` decoded, or when no frame can come (the stream ended or failed);
// 0 while the thread is still on its way to it (or takes up a seek); -1 without a decoder. For
// tests that step a movie clock and wait for the thread before each step: an update then finds
// the frame of its clock decoded however busy the machine is.
int IsTheoraFrameDecoded(TheoraDecoder* decoder, int frame);
// Waits until the ring holds the wanted frame (a seek's), or no frame can come: 1 when it is
// there, 0 when not (a wait past the limit fails the decoder, as a frame's wait does), -1
// without a decoder.
int WaitForTheoraWantedFrame(TheoraDecoder* decoder);

// Delivers the wanted frame into the outputs asked for: 1 when a frame was delivered, 0 when
// there was nothing to do or no frame can come (the stream ended or failed). `forGraph` (a
// movie graph's update) stops waiting for the wanted frame once the decoder is seen behind the
// movie: the newest decoded frame before it is delivered then, or nothing new.
int ConvertTheoraFrame(TheoraDecoder* decoder, int rgb, int planes, int surface, int async, int forGraph = 0);
BaseImage* GetTheoraFrameImage(TheoraDecoder* decoder);
// The wanted frame converted straight into `image`, 4-byte XRGB8 rows of at least the frame's
// size (a software graph's own pixels), without the decoder's frame image: a movie drawn in
// software never holds its frame twice. 1 when the frame was converted, 0 when `image` holds it
// already (unless `again`) or no frame can come, -1 when `image` cannot take it (nothing done).
// `forGraph` as for ConvertTheoraFrame.
int ConvertTheoraFrameInto(TheoraDecoder* decoder, BaseImage* image, int again, int forGraph = 0);
// Rows that are asked for only once a frame is to be written into them, and given back after
// (a Direct3D 9 texture locked whole, whose old pixels each lock discards). Lock: the rows, 4-byte
// XRGB8 order of at least the frame's size, or false when there are none (nothing is written).
struct TheoraRowsTarget {
  bool (*Lock)(void* user, BaseImage* rows);
  void (*Unlock)(void* user);
  void* User;
};
// As ConvertTheoraFrameInto, into the target's rows: 1 converted, 0 nothing new or no frame can
// come (the rows were not asked for), -1 when the target had no rows or they cannot take the
// frame (nothing counts as shown then).
int ConvertTheoraFrameIntoRows(TheoraDecoder* decoder, const TheoraRowsTarget& target, int again, int forGraph = 0);
// The frame image as it stands, with no conversion: no pixels (null data) until the first RGB
// conversion makes them, so a movie drawn from the plane graphs never holds an RGB frame.
BaseImage* PeekTheoraFrameImage(TheoraDecoder* decoder);
int GetTheoraYGraph(TheoraDecoder* decoder);
int GetTheoraUVGraph(TheoraDecoder* decoder);
struct TheoraYuvSurface;
TheoraYuvSurface* GetTheoraYuvSurface(TheoraDecoder* decoder);
int MarkTheoraSurfaceLost(TheoraDecoder* decoder);

// A Direct3D 9 YUV surface as the decoder needs it: lockable, of one FourCC. Only the
// Direct3D 9 back end can make one; until it exists nothing sets the decoder's surface valid.
// The maker fills all three functions: the decoder locks, unlocks and finally releases.
struct TheoraYuvSurface {
  std::uint32_t FourCC;  // "YV12", "YUY2" or "UYVY" as a little-endian code
  int Width, Height;
  // Locks the whole surface: its first byte and row pitch; 0, or -1 when the surface is lost.
  int (*Lock)(TheoraYuvSurface* surface, std::uint8_t** bits, int* pitch);
  int (*Unlock)(TheoraYuvSurface* surface);
  int (*Release)(TheoraYuvSurface* surface);
  void* Owner;
};
int CopyTheoraFrameToSurface(TheoraDecoder* decoder, int slotIndex);
int ResetTheoraSurface(TheoraDecoder* decoder, int onMainThread);
// Gives the decoder a surface (the Direct3D 9 back end's part); the surface becomes valid.
int AttachTheoraYuvSurface(TheoraDecoder* decoder, const TheoraYuvSurface& surface);

// What the decoder uses of the graphics front end. The defaults call the front end; tests
// replace slots (a shader model, graph creation).
struct TheoraGraphServices {
  int (*GetShaderModelVersion)();
  // A graph of width x height with `channels` 8-bit channels, or -1.
  int (*CreatePlaneGraph)(int width, int height, int channels);
  int (*TransferPlane)(int graph, const BaseImage* plane);
  int (*SetHandleDeletedFlagPointer)(int handle, int* pointer);
  int (*DeleteGraph)(int handle);
  // Whether the Direct3D 9 back end draws (the YUV surface is handed out only then).
  int (*UsesDirect3D9)();
};
TheoraGraphServices& GetTheoraGraphServices();
void ResetTheoraGraphServices();

}  // namespace ZeDod
