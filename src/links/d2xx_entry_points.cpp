/*
 * Builds one failure stub per D2XX entry point, then fills an entry-point table from a loaded
 * library. Both come from expanding the shared entry list macro with a per-entry macro.
 */
#include "links/d2xx_entry_points.h"

#include "platform/dynamic_library.h"

namespace links {

namespace d2xx {
#define QUILL_D2XX_STUB(name, parameters) \
  FT_STATUS Stub##name parameters { return FT_INVALID_HANDLE; }
QUILL_D2XX_ENTRY_POINTS(QUILL_D2XX_STUB)
#undef QUILL_D2XX_STUB
}  // namespace d2xx

void LoadFTEntryPoints(FTEntryPoints& table, const platform::DynamicLibrary& library) {
// A symbol the library does not export leaves that field untouched, so it keeps whatever it held
// before, normally its stub.
#define QUILL_D2XX_LOOK_UP(name, parameters)                                        \
  if (void* address = library.Symbol(#name); address != nullptr) {                  \
    table.name = reinterpret_cast<d2xx::name##_t*>(address);                        \
  }
  QUILL_D2XX_ENTRY_POINTS(QUILL_D2XX_LOOK_UP)
#undef QUILL_D2XX_LOOK_UP
}

}  // namespace links
