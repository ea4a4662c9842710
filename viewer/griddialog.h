#pragma once
// The grid dialog "GRIDDIALOG" of the staff lists: a table of the list's
// columns, filled from the stored rows when it opens and read back into
// them when it closes. Keys: left for the next field, right for the
// previous one, down inserts a row at the end or moves to the next row.
#include "platform/win/window.h"

namespace viewer {

// Opens list n (0 to 39) and waits until it is closed.
void GridDialog(platform::win::HWND owner, int list);

}  // namespace viewer
