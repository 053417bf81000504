/*
 * Loads the module library with dlopen, takes its database set from the GetDatabaseSqlSet export,
 * and releases that set before the library is closed, because the set's code lives in the library.
 */
#include "Module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace velkor::shell {

namespace {

using GetSetFn = int32_t(VELKOR_CALL*)(ISqlDatabaseSet**);

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  // readlink writes no terminating NUL, so the returned length sizes the string; on failure, or
  // for a path without a slash, the folder is ".".
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return ".";
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string Module::DefaultPath() {
  const char* env = std::getenv("VELKOR_LIB");
  if (env && *env) return env;
  return ExecutableFolder() + "/libvelkor.so";
}

Module::Module(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error("cannot load the module: " + std::string(dlerror()));
  void* symbol = dlsym(handle_, "GetDatabaseSqlSet");
  GetSetFn getSet = nullptr;
  // The symbol is copied bytewise into the function pointer, since a cast from a data pointer to a
  // function pointer is not portable C++.
  if (symbol) std::memcpy(&getSet, &symbol, sizeof getSet);
  if (!getSet || getSet(set_.Put()) != S_OK || !set_) {
    // The set is released before dlclose on this path too, so no reference into the unloaded code
    // is left behind.
    set_.Reset();
    dlclose(handle_);
    throw std::runtime_error(path + " hands out no database set (GetDatabaseSqlSet)");
  }
}

Module::~Module() {
  set_.Reset();
  dlclose(handle_);
}

}  // namespace velkor::shell
