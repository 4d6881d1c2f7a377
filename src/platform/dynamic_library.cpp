/*
 * Wraps dlopen, dlsym and dlclose around one handle, which is null whenever nothing is loaded.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

bool DynamicLibrary::Load(const std::string& name) {
  Unload();
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void DynamicLibrary::Unload() {
  if (handle_ == nullptr) return;
  dlclose(handle_);
  // Cleared so that a later Unload or the destructor does not close it twice.
  handle_ = nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace platform
