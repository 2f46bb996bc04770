// The filter graph's interfaces as the movie player drives them: building the graph from a
// file, running and pausing it, its positions and rate, and its volume. Identifiers are our
// own values; nothing on this platform serves the filter graph class, so a graph exists only
// where one is registered (tests script one).
#pragma once

#include "platform/dshow/DShowInterfaces.h"
#include "platform/dshow/DShowTypes.h"

using OAFilterState = LONG;

struct D_IGraphBuilder : D_IFilterGraph {
  // Connects two pins through whatever filters the graph finds between them.
  virtual HRESULT Connect(D_IPin* out, D_IPin* in) { return E_NOTIMPL; }
  // Builds the rest of the graph from an output pin down to a renderer.
  virtual HRESULT Render(D_IPin* out) { return E_NOTIMPL; }
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

// The filters of a graph, in the graph's order (what D_IFilterGraph::EnumFilters hands out).
struct D_IEnumFilters : D_IUnknown {
  virtual HRESULT Next(ULONG count, D_IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(D_IEnumFilters** copy) = 0;
};

// The graph's events: waiting for the end of a run.
struct D_IMediaEvent : D_IUnknown {
  // S_OK with the event that ended the run (EC_COMPLETE, EC_ERRORABORT ...), E_ABORT when
  // the time ran out first.
  virtual HRESULT WaitForCompletion(LONG timeoutMs, LONG* eventCode) = 0;
};

inline constexpr LONG EC_COMPLETE = 1;
inline constexpr LONG EC_ERRORABORT = 3;
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);

struct D_IMediaControl : D_IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
};

struct D_IMediaSeeking : D_IUnknown {
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
  virtual HRESULT SetRate(double rate) = 0;
};

struct D_IBasicAudio : D_IUnknown {
  // Hundredths of a decibel: 0 full, -10000 silent.
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;
};

inline constexpr IID IID_IGraphBuilder = {0x7A644453, 0x0001, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IMediaControl = {0x7A644453, 0x0002, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IMediaSeeking = {0x7A644453, 0x0003, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IBasicAudio = {0x7A644453, 0x0004, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IMediaEvent = {0x7A644453, 0x0005, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7A644453, 0x0100, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}};
inline constexpr GUID TIME_FORMAT_FRAME = {0x7A644453, 0x0101, 0x4752, {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}};

inline constexpr DWORD AM_SEEKING_NoPositioning = 0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
