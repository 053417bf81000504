// The module as any host meets it: the library loaded with dlopen and the
// database set its one export hands out. Nothing else of the library is
// used: no symbol but the export, no header but include/velkor.
#pragma once

#include <string>

#include "ComPtr.h"

namespace velkor::shell {

class Module {
 public:
  // VELKOR_LIB when set, else libvelkor.so in the executable's folder.
  static std::string DefaultPath();

  // Loads the library and takes the set; throws std::runtime_error naming
  // the path when either step fails.
  explicit Module(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  ISqlDatabaseSet& Set() const { return *set_.Get(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  ComPtr<ISqlDatabaseSet> set_;  // released before the library is closed
};

}  // namespace velkor::shell
