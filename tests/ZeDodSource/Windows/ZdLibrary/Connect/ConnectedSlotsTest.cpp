// Every slot of the tables the library start fills begins at the answer of a library without
// that part; after connecting, only the slots whose part the library does not have may still
// hold that answer. Each list below names those, so a connect line dropped (or a part added
// without its line) shows here.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsWin/D3D11Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "tests/support/SlotTables.h"

using namespace ZeDod;

namespace {

// One row of the test for one host table. The table's type is hidden behind the two functions, so
// tables of different types fit into one array and go through the same loops.
struct ConnectedTable {
  const char* name;
  // Worked out from the size of the table itself, not from the list of names, so the two can be
  // compared.
  std::size_t slotCount;
  // Assigns a default-constructed table, which puts every slot back to the body it starts with.
  std::function<void()> reset;
  // Gives the names of the slots that hold their starting body at the moment of the call, so the
  // same function serves before and after connecting.
  std::function<std::vector<std::string>()> slotsAtFreshBody;
  // Compared element by element with the result of the function above, so the names must stand in
  // the same order as in the slot list.
  std::vector<std::string> leftByTheLibrary;
};

// Builds a row from the function that returns the live table. The lambdas keep that function and
// call it each time, so they see the table as it is then, and the names are copied into the row
// because it outlives this call.
template <class Table>
ConnectedTable Connected(const char* name, Table& (*get)(), std::vector<zd_test::SlotName> names,
                         std::vector<std::string> leftByTheLibrary) {
  // The division is right only while the table holds nothing but plain function pointers. For
  // D3D11ApiHooks with its four slots, a 64-bit build gives 32 / 8 = 4. Any other kind of field
  // added to a table would upset the count.
  return {name, sizeof(Table) / sizeof(void (*)()), [get] { get() = Table{}; },
          [get, names] { return zd_test::SlotsAtFreshBody(get(), names); }, std::move(leftByTheLibrary)};
}

// Runs in three steps: put all tables back to their starting bodies, connect the library once,
// then look at which slots did not change. GraphLoadHost, for example, expects an empty list; if
// the line that connects CloseMovieGraph were dropped, that name would turn up and the comparison
// would fail.
TEST(ConnectedSlots, OnlySlotsWithoutAPartKeepTheirFreshBody) {
  // Each row gives the table's name, its accessor, all of its slots and then the slots expected to
  // stay unconnected. A new slot has to be added to the slot list, and also to the last list if
  // the library leaves it alone.
  const ConnectedTable tables[] = {
      Connected("InputHost", GetInputHost,
             {ZD_SLOT(InputHost, WriteLog), ZD_SLOT(InputHost, IncrementLogIndent),
              ZD_SLOT(InputHost, DecrementLogIndent), ZD_SLOT(InputHost, TimeGetTime),
              ZD_SLOT(InputHost, GetTimeMilliseconds), ZD_SLOT(InputHost, ProcessWindowMessages),
              ZD_SLOT(InputHost, WaitWhileInactive), ZD_SLOT(InputHost, IsAppActive),
              ZD_SLOT(InputHost, IsInActivationHandling), ZD_SLOT(InputHost, IsRunWhileInactive),
              ZD_SLOT(InputHost, IsWindowClosePosted), ZD_SLOT(InputHost, IsWindowThread),
              ZD_SLOT(InputHost, GetMainWindow), ZD_SLOT(InputHost, GetCursorScreenPos),
              ZD_SLOT(InputHost, SetCursorScreenPos), ZD_SLOT(InputHost, WheelAccumulator),
              ZD_SLOT(InputHost, GetWindowsVersionCode), ZD_SLOT(InputHost, DefWindowProc),
              ZD_SLOT(InputHost, Malloc), ZD_SLOT(InputHost, Free), ZD_SLOT(InputHost, ExitOnFatalError),
              ZD_SLOT(InputHost, SetClipboardText), ZD_SLOT(InputHost, GetClipboardText),
              ZD_SLOT(InputHost, WideToText), ZD_SLOT(InputHost, TextToWide), ZD_SLOT(InputHost, GetDrawArea),
              ZD_SLOT(InputHost, SetDrawClipRect), ZD_SLOT(InputHost, DrawBoxShape),
              ZD_SLOT(InputHost, GetDefaultFontHandle), ZD_SLOT(InputHost, GetFontSizeOfHandle),
              ZD_SLOT(InputHost, GetWideStringWidth), ZD_SLOT(InputHost, DrawWideStringWithFont),
              ZD_SLOT(InputHost, MakeScreenColor)},
             // The input layers keep their own log indent, clock, heap, exit and UTF-8 text code.
             {"IncrementLogIndent", "DecrementLogIndent", "TimeGetTime", "Malloc", "Free", "ExitOnFatalError",
              "WideToText", "TextToWide"}),
      Connected("GraphicsModuleHost", GetGraphicsModuleHost,
                {ZD_SLOT(GraphicsModuleHost, IsLibraryInitialised), ZD_SLOT(GraphicsModuleHost, IsWindowDestroyed),
                 ZD_SLOT(GraphicsModuleHost, IsAppActive), ZD_SLOT(GraphicsModuleHost, IsRunWhileInactive),
                 ZD_SLOT(GraphicsModuleHost, WaitWhileInactive), ZD_SLOT(GraphicsModuleHost, IsWindowedMode),
                 ZD_SLOT(GraphicsModuleHost, IsWindowCreated), ZD_SLOT(GraphicsModuleHost, ApplyWindowStyle),
                 ZD_SLOT(GraphicsModuleHost, ProcessWindowMessages),
                 ZD_SLOT(GraphicsModuleHost, ApplyDragAcceptFiles),
                 ZD_SLOT(GraphicsModuleHost, SetWindowScreenSize), ZD_SLOT(GraphicsModuleHost, GetCursorScreenPos),
                 ZD_SLOT(GraphicsModuleHost, StartFontModule), ZD_SLOT(GraphicsModuleHost, EndFontModule),
                 ZD_SLOT(GraphicsModuleHost, SaveDefaultFont), ZD_SLOT(GraphicsModuleHost, RestoreDefaultFont),
                 ZD_SLOT(GraphicsModuleHost, StartMaskModule), ZD_SLOT(GraphicsModuleHost, EndMaskModule),
                 ZD_SLOT(GraphicsModuleHost, DeleteAllSoftImages),
                 ZD_SLOT(GraphicsModuleHost, DeleteAllLive2DModels), ZD_SLOT(GraphicsModuleHost, DeleteAllModels),
                 ZD_SLOT(GraphicsModuleHost, DeleteAllModelBases), ZD_SLOT(GraphicsModuleHost, IsScreenLogEnabled),
                 ZD_SLOT(GraphicsModuleHost, DrawScreenLog), ZD_SLOT(GraphicsModuleHost, ReadPerformanceCounter),
                 ZD_SLOT(GraphicsModuleHost, GetDisplayList), ZD_SLOT(GraphicsModuleHost, FlushModelDraw),
                 ZD_SLOT(GraphicsModuleHost, UpdateMovieFrame), ZD_SLOT(GraphicsModuleHost, InvalidateMovieSurface),
                 ZD_SLOT(GraphicsModuleHost, ReleaseShadowMapDevice),
                 ZD_SLOT(GraphicsModuleHost, ApplyGraphFilter2)},
                // The window keeps its size to itself, the mask module starts with the module, the
                // frame stamp stays 0 and the display list is the back end's; the screen log and the
                // shadow maps' device objects join with the device back ends.
                {"SetWindowScreenSize", "StartMaskModule", "EndMaskModule", "IsScreenLogEnabled", "DrawScreenLog",
                 "ReadPerformanceCounter", "GetDisplayList", "ReleaseShadowMapDevice"}),
      Connected("GraphLoadHost", GetGraphLoadHost,
                {ZD_SLOT(GraphLoadHost, WaitWhileInactive), ZD_SLOT(GraphLoadHost, IsGraphicsModuleRunning),
                 ZD_SLOT(GraphLoadHost, OpenMovieGraph), ZD_SLOT(GraphLoadHost, CloseMovieGraph),
                 ZD_SLOT(GraphLoadHost, RecreateAllFonts)},
                {}),
      Connected("GraphicsBackendHost", GetGraphicsBackendHost,
                {ZD_SLOT(GraphicsBackendHost, IsLibraryInitialised), ZD_SLOT(GraphicsBackendHost, IsWindowedMode),
                 ZD_SLOT(GraphicsBackendHost, GetLibraryWindowHandle),
                 ZD_SLOT(GraphicsBackendHost, GetOutputWindowHandle),
                 ZD_SLOT(GraphicsBackendHost, ChooseFullScreenDisplayMode),
                 ZD_SLOT(GraphicsBackendHost, CountQueuedASyncLoads),
                 ZD_SLOT(GraphicsBackendHost, ServeMainThreadRequests), ZD_SLOT(GraphicsBackendHost, PlaceMainWindow),
                 ZD_SLOT(GraphicsBackendHost, GetWindowScaleFactors),
                 ZD_SLOT(GraphicsBackendHost, ComputeFullScreenScaling), ZD_SLOT(GraphicsBackendHost, IsLayeredWindow),
                 ZD_SLOT(GraphicsBackendHost, UpdateLayeredWindowImage), ZD_SLOT(GraphicsBackendHost, BlitStretched),
                 ZD_SLOT(GraphicsBackendHost, GetToolBarClientHeight), ZD_SLOT(GraphicsBackendHost, IsMinimised),
                 ZD_SLOT(GraphicsBackendHost, IsMaximised), ZD_SLOT(GraphicsBackendHost, IsUserResizable),
                 ZD_SLOT(GraphicsBackendHost, HasExplicitScale), ZD_SLOT(GraphicsBackendHost, GetMainClientRect),
                 ZD_SLOT(GraphicsBackendHost, GetMaximisedClientRect),
                 ZD_SLOT(GraphicsBackendHost, TakeFreshMaximisation),
                 ZD_SLOT(GraphicsBackendHost, PaintsInactivePicture), ZD_SLOT(GraphicsBackendHost, RunsWhileInactive),
                 ZD_SLOT(GraphicsBackendHost, FpuPreserve), ZD_SLOT(GraphicsBackendHost, SetGraphicsInterfaceName)},
                // No window of this library is layered or has the tool bar.
                {"IsLayeredWindow", "UpdateLayeredWindowImage", "GetToolBarClientHeight"}),
      // The Direct3D 11 layer's own answers are the library's: the output window's rectangle, the
      // back-end host's windowed answer, the active resolution kind, no compositor.
      Connected("D3D11ApiHooks", GetD3D11ApiHooks,
                {ZD_SLOT(D3D11ApiHooks, GetWindowDesktopRect), ZD_SLOT(D3D11ApiHooks, IsWindowedMode),
                 ZD_SLOT(D3D11ApiHooks, GetResolutionKind), ZD_SLOT(D3D11ApiHooks, SetDwmCompositionEnabled)},
                {"GetWindowDesktopRect", "IsWindowedMode", "GetResolutionKind", "SetDwmCompositionEnabled"}),
  };
  // Run before the tables are reset, so that parts connected by an earlier test in the same
  // program do not decide the outcome.
  ResetLibraryParts();
  for (const ConnectedTable& t : tables) {
    // Puts the table's name into any failure message, as the loop reports every table from the
    // same line.
    SCOPED_TRACE(t.name);
    t.reset();
    // Guards the slot lists: a slot that was added to a table but not named above makes the list
    // one shorter than the count taken from the table's size. Without this check the slot would go
    // unnoticed in the second loop.
    EXPECT_EQ(t.slotsAtFreshBody().size(), t.slotCount) << "before connecting, every slot holds its fresh body";
  }
  // One call connects all the tables, so it has to wait until the loop above has finished. A reset
  // after it would wipe the connected slots and make them look forgotten.
  ConnectLibraryParts();
  for (const ConnectedTable& t : tables) {
    SCOPED_TRACE(t.name);
    // The match has to be exact in both directions. A surplus name means that a slot was not
    // connected; a missing one means that a slot listed as left alone has been connected, so its
    // entry must go.
    EXPECT_EQ(t.slotsAtFreshBody(), t.leftByTheLibrary);
    // Each table is put back once it has been checked. The checks do not stop the test on failure,
    // so this also happens after a mismatch.
    t.reset();
  }
  // Undoes the connecting above, so tests that run later in the same program do not inherit it.
  ResetLibraryParts();
}

}  // namespace
