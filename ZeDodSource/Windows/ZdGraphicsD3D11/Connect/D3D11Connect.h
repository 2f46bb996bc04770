// Joins the Direct3D 11 back end to the front end's back-end switch (after the library's
// own connect step).
#pragma once

namespace ZeDod {
void ConnectDirect3D11Backend();
}
