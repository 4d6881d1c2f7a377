#pragma once

#include <string>

namespace platform {

// A shared library loaded at run time and unloaded with this object.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads `name`, binding all its symbols now. A bare file name is looked up
  // only by the loader's search (LD_LIBRARY_PATH, the cache, the system
  // folders), never in the current folder. Unloads what was loaded before.
  bool Load(const std::string& name);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an exported symbol; nullptr when it is not exported or
  // nothing is loaded.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
