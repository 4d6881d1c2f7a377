#pragma once

#include "links/d2xx_api.h"

namespace platform {
class DynamicLibrary;
}

namespace links {

// The failure stubs, one per entry (StubFT_Open and so on): each takes its
// entry's arguments, does nothing, writes no out argument and returns 1, the
// library's status for an invalid handle.
#define QUILL_D2XX_STUB(name, parameters) d2xx::FT_STATUS Stub##name parameters;
namespace d2xx {
QUILL_D2XX_ENTRY_POINTS(QUILL_D2XX_STUB)
}
#undef QUILL_D2XX_STUB

// The 21 entry points into the D2XX library. Each starts as its failure stub,
// so every call fails cleanly while the library is absent.
struct FTEntryPoints {
#define QUILL_D2XX_FIELD(name, parameters) d2xx::name##_t* name = d2xx::Stub##name;
  QUILL_D2XX_ENTRY_POINTS(QUILL_D2XX_FIELD)
#undef QUILL_D2XX_FIELD
};

// Looks up every entry in `library`; an entry the library does not export
// keeps its stub.
void LoadFTEntryPoints(FTEntryPoints& table, const platform::DynamicLibrary& library);

}  // namespace links
