#pragma once

#include <memory>

#include "asmdefs/info_io.h"

namespace asmdefs {

// The I/O definitions, loaded at start-up; empty until then.
extern std::unique_ptr<TInfoIO> InfoIO;

// The I/O-definition module: creates InfoIO and loads the file beside the
// program (silently: a missing, unreadable or malformed file leaves it
// empty or with its header only); at shut-down frees it.
void InitInfoIOUnit();
void DoneInfoIOUnit();

}  // namespace asmdefs
