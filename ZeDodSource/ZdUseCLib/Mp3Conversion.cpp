// The filter graph's MP3 conversion (kind 4 of the sound converter): the whole file is read
// into memory, offered by a memory source as an MPEG-1 audio stream, rendered by the graph
// through a sample grabber that takes PCM, with the graph's renderer swapped for a null
// renderer, and run without a clock until it completes; the grabber's callback collects the
// PCM. The kind-4 reads then hand that block out a second at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/audio/AudioCom.h"
#include "platform/dshow/MemReader.h"
#include "ZeDodSource/Windows/ZdMovieWin/DShowGraph.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/ZdUseCStrmBaseFilter.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSoundConvert/ZdSoundConvert.h"
#include "ZeDodSource/ZdUseCLib/Mp3Graph.h"

namespace ZeDod {
namespace {

template <class T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// Everything one conversion makes; the clean-up releases what is there.
struct Graph {
  std::uint8_t* file = nullptr;
  D_CMemStream* stream = nullptr;
  D_CMemReader* source = nullptr;
  D_IBaseFilter* nullRenderer = nullptr;
  D_IGraphBuilder* builder = nullptr;
  D_CSampleGrabber* grabber = nullptr;
  D_IGrabberSample* grab = nullptr;  // the grabber's reference of ours
  D_IMediaFilter* mediaFilter = nullptr;
  D_IMediaControl* control = nullptr;
  D_IMediaEvent* events = nullptr;
  bool running = false;

  // A graph still running (the program ended meanwhile) stops before anything it delivers
  // into is released.
  void Halt() {
    if (running && control != nullptr) control->Stop();
    running = false;
  }

  ~Graph() {
    Halt();
    Release(events);
    Release(control);
    Release(mediaFilter);
    Release(builder);
    if (grabber != nullptr) {
      grab = nullptr;
      DeleteDirectShowObject(grabber);
    }
    Release(nullRenderer);
    DeleteMemStream(stream);
    if (source != nullptr) DeleteDirectShowObject(source);
    if (file != nullptr) TaggedFree(file);
  }
};

int Fail(SoundConverter* c, Graph& g, const char16_t* message) {
  g.Halt();
  if (message != nullptr) WriteLogText(message);
  if (c->MemoryPcm.Block != nullptr) TaggedFree(c->MemoryPcm.Block);
  c->MemoryPcm = MemoryPcmDecoderState{};
  return -1;
}

HRESULT CreateNullRenderer(D_IBaseFilter** filter) {
  return WinApi_CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                 reinterpret_cast<void**>(filter), 0);
}

// Takes the renderer the graph chose off its feeding pin and connects the null renderer there.
bool ReplaceRenderer(Graph& g) {
  D_IUnknown* listed = nullptr;
  if (FAILED(g.builder->EnumFilters(&listed)) || listed == nullptr) return false;
  auto* filters = static_cast<D_IEnumFilters*>(listed);
  D_IPin* feeding = nullptr;
  D_IBaseFilter* filter = nullptr;
  while (feeding == nullptr && filters->Next(1, &filter, nullptr) == S_OK && filter != nullptr) {
    D_IPin* input = FindFilterPinByDirection(filter, 0);
    D_IPin* output = FindFilterPinByDirection(filter, 1);
    D_IPin* upstream = nullptr;
    if (input != nullptr && output == nullptr && input->ConnectedTo(&upstream) == S_OK && upstream != nullptr) {
      feeding = upstream;
      g.builder->Disconnect(feeding);
      g.builder->Disconnect(input);
    }
    if (input != nullptr) input->Release();
    if (output != nullptr) output->Release();
    filter->Release();
    filter = nullptr;
  }
  filters->Release();
  if (feeding == nullptr) return false;
  D_IPin* nullInput = FindFilterPinByDirection(g.nullRenderer, 0);
  const bool connected = nullInput != nullptr && SUCCEEDED(g.builder->Connect(feeding, nullInput));
  if (nullInput != nullptr) nullInput->Release();
  feeding->Release();
  return connected;
}

}  // namespace

int ConvertMp3ToPcm(SoundConverter* c) {
  EnsureWinApiTable();
  c->MemoryPcm = MemoryPcmDecoderState{};
  Mp3ConvertServices& services = GetMp3ConvertServices();
  Graph g;
  c->Stream.functions.Seek(c->Stream.data, 0, 2);
  const std::int64_t fileSize = c->Stream.functions.Tell(c->Stream.data);
  c->Stream.functions.Seek(c->Stream.data, 0, 0);
  if (fileSize <= 0) return Fail(c, g, nullptr);
  g.file = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(fileSize)));
  if (g.file == nullptr) return Fail(c, g, nullptr);
  const std::size_t read = c->Stream.functions.Read(g.file, 1, static_cast<std::size_t>(fileSize), c->Stream.data);
  const LONGLONG size = static_cast<LONGLONG>(read);

  g.stream = services.CreateMemStream(g.file, size);
  if (g.stream == nullptr) return Fail(c, g, u"MP3変換用 D_CMemStream の作成に失敗しました");
  D_CMediaType offered(MEDIATYPE_Stream);
  offered.subtype = MEDIASUBTYPE_MPEG1Audio;
  g.source = services.CreateMemReader(g.stream, &offered);
  if (g.source == nullptr) return Fail(c, g, u"MP3変換用 D_CMemReader の作成に失敗しました");
  g.source->NonDelegatingAddRef();

  if (FAILED(CreateNullRenderer(&g.nullRenderer)) || g.nullRenderer == nullptr) {
    g.nullRenderer = nullptr;
    GetLibraryParts().Core.CoInitializeEx();  // apartment-threaded, and left so
    if (FAILED(CreateNullRenderer(&g.nullRenderer)) || g.nullRenderer == nullptr) {
      g.nullRenderer = nullptr;
      return Fail(c, g, u"MP3変換用 NullRender の作成に失敗しました");
    }
  }
  if (FAILED(WinApi_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(&g.builder), 0)) ||
      g.builder == nullptr) {
    g.builder = nullptr;
    return Fail(c, g, u"MP3変換用 IGraphBuilder の作成に失敗しました");
  }
  HRESULT created = S_OK;
  g.grabber = services.CreateSampleGrabber(nullptr, &created);
  if (g.grabber == nullptr) return Fail(c, g, u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
  // Our reference keeps the grabber alive when the graph lets its own go; it is deleted here.
  if (FAILED(g.grabber->NonDelegatingQueryInterface(IID_IGrabberSample, reinterpret_cast<void**>(&g.grab)))) {
    g.grab = nullptr;
    return Fail(c, g, u"MP3変換用 D_CSampleGrabber の作成に失敗しました");
  }

  D_CMediaType accepted(MEDIATYPE_Audio);
  accepted.subtype = MEDIASUBTYPE_PCM;
  if (FAILED(g.grab->SetAcceptedMediaType(&accepted))) {
    return Fail(c, g, u"サンプルグラバフィルタのメディアタイプの設定に失敗しました");
  }
  if (FAILED(g.builder->AddFilter(g.grabber, u"SampleGrabber"))) {
    return Fail(c, g, u"サンプルグラバフィルタのグラフへの追加に失敗しました");
  }
  if (FAILED(g.builder->AddFilter(g.source, u"MemFile"))) {
    return Fail(c, g, u"メモリファイルフィルタのグラフへの追加に失敗しました");
  }
  if (FAILED(g.builder->Render(g.source->GetPin(0)))) return Fail(c, g, u"グラフの構築に失敗しました");
  if (FAILED(g.builder->AddFilter(g.nullRenderer, u"File Renderer"))) {
    return Fail(c, g, u"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
  }
  if (!ReplaceRenderer(g)) return Fail(c, g, u"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

  D_CMediaType connected;
  if (FAILED(g.grab->GetConnectedMediaType(&connected))) {
    return Fail(c, g, u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
  }
  // The format block must hold the 16 bytes every wave format has.
  if (!IsEqualGUID(connected.formattype, FORMAT_WaveFormatEx) || connected.pbFormat == nullptr ||
      connected.cbFormat < 16) {
    return Fail(c, g, u"サポート外のストリームフォーマットです。");
  }
  WAVEFORMATEX wave{};
  std::memcpy(&wave, connected.pbFormat, std::min<std::size_t>(connected.cbFormat, sizeof wave));
  if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nChannels == 0 || wave.nBlockAlign == 0 || wave.nSamplesPerSec == 0) {
    return Fail(c, g, u"サポート外のオーディオフォーマットです。");
  }
  c->Format = WAVEFORMATEX{};
  c->Format.wFormatTag = wave.wFormatTag;
  c->Format.nChannels = wave.nChannels;
  c->Format.nBlockAlign = wave.nBlockAlign;
  c->Format.nSamplesPerSec = wave.nSamplesPerSec;
  c->Format.nAvgBytesPerSec = static_cast<DWORD>(wave.nBlockAlign) * wave.nSamplesPerSec;
  c->Format.wBitsPerSample = static_cast<WORD>(wave.nBlockAlign * 8 / wave.nChannels);
  c->Format.cbSize = 0;

  if (FAILED(g.grab->SetCallback(&Mp3SampleCallback, c))) return Fail(c, g, u"コールバック関数を設定できません");
  // Ten times the coded size at first; sizes beyond the block's 32-bit fields are refused.
  const std::uint64_t capacity = static_cast<std::uint64_t>(size) * 10;
  if (capacity <= UINT32_MAX) c->MemoryPcm.Block = static_cast<std::uint8_t*>(services.Allocate(capacity));
  if (c->MemoryPcm.Block == nullptr) return Fail(c, g, u"PCMデータを格納するメモリ領域の確保に失敗しました");
  c->MemoryPcm.Capacity = static_cast<std::uint32_t>(capacity);
  c->MemoryPcm.Size = 0;

  if (FAILED(g.builder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&g.mediaFilter))) ||
      g.mediaFilter == nullptr) {
    g.mediaFilter = nullptr;
    return Fail(c, g, u"IMediaFilter の取得に失敗しました");
  }
  g.mediaFilter->SetSyncSource(nullptr);
  if (FAILED(g.builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.control))) ||
      g.control == nullptr) {
    g.control = nullptr;
    return Fail(c, g, u"IMediaControl の取得に失敗しました");
  }
  if (FAILED(g.builder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&g.events))) ||
      g.events == nullptr) {
    g.events = nullptr;
    return Fail(c, g, u"IMediaEvent の取得に失敗しました");
  }

  // A graph that cannot run never completes: counted as a failure of the run.
  g.running = true;
  if (FAILED(g.control->Run())) return Fail(c, g, u"MP3変換の途中でエラーが発生しました");
  if (services.ProcessWindowMessages() != 0) return Fail(c, g, u"MP3変換の途中でソフトが終了しました");
  for (;;) {
    LONG event = 0;
    if (SUCCEEDED(g.events->WaitForCompletion(100, &event))) {
      if (event == EC_ERRORABORT) return Fail(c, g, u"MP3変換の途中でエラーが発生しました");
      if (event == EC_COMPLETE) break;
    }
    if (services.ProcessWindowMessages() != 0) return Fail(c, g, u"MP3変換の途中でソフトが終了しました");
  }
  g.Halt();
  if (c->MemoryPcm.Block == nullptr) return Fail(c, g, u"PCMデータを格納するメモリ領域の再確保に失敗しました");
  c->Kind = SOUNDCONV_MEMORY_PCM;
  c->BufferSize = c->Format.nAvgBytesPerSec;
  c->MemoryPcm.ReadPosition = 0;
  return 0;
}

int DecodeMemoryPcmBlock(SoundConverter* c) {
  MemoryPcmDecoderState& pcm = c->MemoryPcm;
  if (pcm.Block == nullptr || pcm.ReadPosition >= pcm.Size) return -1;
  const std::uint32_t n = std::min<std::uint32_t>(pcm.Size - pcm.ReadPosition, static_cast<std::uint32_t>(c->BufferSize));
  std::memcpy(c->Buffer, pcm.Block + pcm.ReadPosition, n);
  c->BytesLeft = n;
  pcm.ReadPosition += n;
  return 0;
}

int SeekMemoryPcmDecoder(SoundConverter* c, std::int64_t sample) {
  // Callers keep the position within the PCM; one past it reads as the end.
  std::int64_t position = sample * c->Format.nBlockAlign;
  if (position < 0) position = 0;
  if (position > c->MemoryPcm.Size) position = c->MemoryPcm.Size;
  c->MemoryPcm.ReadPosition = static_cast<std::uint32_t>(position);
  c->OutputPosition = sample * c->Format.nBlockAlign;
  c->BytesLeft = 0;
  c->ReadOffset = 0;
  return 0;
}

std::int64_t GetMemoryPcmTotalBytes(SoundConverter* c) { return c->MemoryPcm.Size; }

}  // namespace ZeDod
