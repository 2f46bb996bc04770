// The DirectShow player: the graph built from the file with the movie renderer in it, its
// frames handed to the movie's graph as the renderer's image or as Y and UV plane graphs.
#include "ZeDodSource/Windows/ZdMovieWin/MovieDirectShow.h"

#include <string>

#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MovieRender.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMovie/MoviePlanes.h"

namespace ZeDod {

namespace {

// The frame image over the renderer's frame buffer, in the renderer's pixel format.
void PointFrameAtRenderer(MovieRecord* movie, D_CMovieRender* renderer) {
  BaseImage& frame = movie->PlatformFrame;
  frame = BaseImage{};
  switch (renderer->FormatCode) {
    case MovieRenderRgb24: SetupRgb24Format(&frame.Format); break;
    case MovieRenderRgb32:
      if (movie->Params.Values[1] != 0) SetupArgb8Format(&frame.Format);
      else SetupXrgb8Format(&frame.Format);
      break;
    case MovieRenderRgb565: SetupRgb565Format(&frame.Format); break;
    case MovieRenderRgb555: SetupXrgb1555Format(&frame.Format); break;
    case MovieRenderRgb8:
      SetupPalette8Format(&frame.Format);
      for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = renderer->Palette[i];
        frame.Format.Palette[i] = PaletteEntry{c.rgbBlue, c.rgbGreen, c.rgbRed, 255};
      }
      break;
    default: SetupXrgb8Format(&frame.Format); break;
  }
  frame.Width = renderer->Width;
  frame.Height = renderer->Height;
  frame.Pitch = renderer->Pitch;
  frame.Data = renderer->FrameBuffer;
  movie->PlatformFrameNotOwned = 1;
}

}  // namespace

void ReleaseGraph(PlatformMoviePlayer& p) {
  if (Audio(p) != nullptr) Audio(p)->Release();
  if (Seeking(p) != nullptr) Seeking(p)->Release();
  if (Control(p) != nullptr) Control(p)->Release();
  if (Graph(p) != nullptr) Graph(p)->Release();
  p.BasicAudio = p.MediaSeeking = p.MediaControl = p.GraphBuilder = nullptr;
  // The graph gave its reference back; ours keeps the renderer until it is deleted here.
  if (p.Renderer != nullptr) DeleteDirectShowObject(Renderer(p));
  p.Renderer = nullptr;
}

int OpenDirectShow(MovieRecord* movie, PlatformMoviePlayer& p, int* outWidth, int* outHeight) {
  std::u16string prepared;
  const auto fail = [&] {
    ReleaseGraph(p);
    if (!prepared.empty()) WriteLogText(prepared.c_str());
    return -1;
  };
  void* object = nullptr;
  if (FAILED(WinApi_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                     IID_IGraphBuilder, &object, 0)) ||
      object == nullptr) {
    prepared = u"CoCreateInstance Error : CLSID_FilterGraph\n";
    return fail();
  }
  p.GraphBuilder = object;
  HRESULT made = S_OK;
  D_CMovieRender* renderer = D_CMovieRender::CreateInstance(nullptr, &made);
  if (renderer != nullptr) {
    renderer->AddRef();
    p.Renderer = renderer;
  }
  if (renderer == nullptr || FAILED(made) ||
      FAILED(Graph(p)->AddFilter(static_cast<D_IBaseFilter*>(renderer), u"MovieRenderer"))) {
    prepared = u"Could not add renderer filter to graph!\n";
    return fail();
  }
  if (FAILED(Graph(p)->QueryInterface(IID_IBasicAudio, &p.BasicAudio))) {
    prepared = u"QueryInterface Error : IID_IBasicAudio\n";
    return fail();
  }
  if (FAILED(Graph(p)->QueryInterface(IID_IMediaControl, &p.MediaControl))) {
    prepared = u"QueryInterface Error : IID_IMediaControl\n";
    return fail();
  }
  if (FAILED(Graph(p)->QueryInterface(IID_IMediaSeeking, &p.MediaSeeking))) {
    prepared = u"QueryInterface Error : IID_IMediaSeeking\n";
    return fail();
  }
  const char16_t* path = movie->Platform.Path;
  prepared = u"Movie File Open Error : ";
  prepared += path;
  prepared += u"\n";
  const LowLevelFile file = LowLevelFileOpen(path, 0);
  if (file == 0) return fail();
  // An archive member would have to be written out for the graph's file source: nothing is.
  const bool member = LowLevelFileIsInArchive(file) == 1;
  LowLevelFileClose(file);
  if (member || FAILED(Graph(p)->RenderFile(path, nullptr))) return fail();
  LONGLONG stop = 0, frames = 0, duration = 0;
  Seeking(p)->GetStopPosition(&stop);
  Seeking(p)->SetTimeFormat(&TIME_FORMAT_FRAME);
  Seeking(p)->GetStopPosition(&frames);
  Seeking(p)->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
  Seeking(p)->GetDuration(&duration);
  // A duration without frames would divide by zero; no duration keeps the 60 fps guess.
  if (duration != 0 && frames <= 0) return fail();
  movie->StopPosition = stop;
  p.DirectShowFrameCount = frames;
  p.FrameTime = duration == 0 ? 166666 : stop / frames;
  PointFrameAtRenderer(movie, renderer);
  if (outWidth != nullptr) *outWidth = renderer->Width;
  if (outHeight != nullptr) *outHeight = renderer->Height;
  movie->Speed = 1.0;
  return 0;
}

// The renderer's new frame into the graph; its position at the stop ends or loops the movie.
void UpdateDirectShowFrame(MovieRecord* movie, PlatformMoviePlayer& p) {
  D_CMovieRender* renderer = Renderer(p);
  const HandleValue handle = movie->Header.Handle;
  bool call = false;
  renderer->LockFrame();
  if (renderer->NewFrame) {
    renderer->NewFrame = 0;
    movie->FrameChanged = 1;
    movie->FrameDelivered = 0;
    if (movie->Callback != nullptr) {
      if (renderer->FrameBuffer != nullptr && renderer->PlaneBuffer == nullptr) {
        PointFrameAtRenderer(movie, renderer);
        call = true;
      } else if (renderer->PlaneBuffer != nullptr) {
        const MoviePlanes planes{renderer->PlaneBuffer, renderer->YWidth,  renderer->YHeight,  renderer->YPitch,
                                 renderer->UvPlane,     renderer->UvWidth, renderer->UvHeight, renderer->UvPitch};
        call = SendMoviePlanes(planes, &movie->YGraph, &movie->UVGraph, FrontEndMoviePlaneGraphCalls());
      }
    }
  }
  // The callback reads the frame under the renderer's lock; the movie is looked up again only
  // after it is let go, since deleting a movie takes the handle lock first and then this one.
  if (call) movie->Callback(movie, movie->CallbackValue);
  renderer->UnlockFrame();
  if (call) {
    movie = GetMovieRecord(handle);
    if (movie != nullptr) movie->CallbackRan = 1;
  }
  if (movie == nullptr || Seeking(p) == nullptr || Control(p) == nullptr) return;
  LONGLONG position = 0;
  if (FAILED(Seeking(p)->GetCurrentPosition(&position)) || position < movie->StopPosition) return;
  if ((movie->PlayType & 2) != 0) {
    LONGLONG start = 0;
    Seeking(p)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    Control(p)->Run();
  } else {
    Control(p)->Pause();
    movie->Playing = 0;
    movie->Stopped = 1;
  }
}

}  // namespace ZeDod
