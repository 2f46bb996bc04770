// UTF-8 <-> UTF-16 for the stand-ins' own use (paths, titles, command lines).
// Invalid sequences become U+FFFD; code pages are the text layer's business, not this.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinTypes.h"

std::u16string ZdUtf8ToUtf16(std::string_view text);
std::string ZdUtf16ToUtf8(std::u16string_view text);
// Length of a zero-terminated UTF-16 string.
std::size_t ZdUtf16Length(const WCHAR* text);
