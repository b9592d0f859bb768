#include "tools/fmusim/FmuArchive.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

extern char** environ;

namespace fmusim {
namespace fs = std::filesystem;

FmuArchive::~FmuArchive() {
  if (temporary_ && !root_.empty()) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

bool FmuArchive::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    root_ = fs::absolute(path, ec).string();
    return true;
  }
  if (!fs::is_regular_file(path, ec)) {
    error = "no FMU at " + path;
    return false;
  }
  std::string tmpl = (fs::temp_directory_path(ec) / "fmusim-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    error = "cannot create a temporary folder";
    return false;
  }
  root_ = buf.data();
  temporary_ = true;
  // unzip is started without a shell, so the archive's name cannot turn into a command;
  // it refuses entries that would leave the target folder.
  std::string archive = fs::absolute(path, ec).string();
  const char* argv[] = {"unzip", "-q", "-o", archive.c_str(), "-d", root_.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "unzip", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    error = "cannot run unzip to unpack " + path;
    return false;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = path + " is not a readable FMU archive";
    return false;
  }
  return true;
}

FmuFunctions::~FmuFunctions() {
  if (handle) dlclose(handle);
}

bool FmuFunctions::Load(const std::string& libraryPath, std::string& error) {
  handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "cannot load " + libraryPath + ": " + (why ? why : "unknown error");
    return false;
  }
  bool ok = true;
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
    if (!fn) {
      if (!error.empty()) error += ", ";
      error += name;
      ok = false;
    }
  };
  get(getVersion, "fmi2GetVersion");
  get(getTypesPlatform, "fmi2GetTypesPlatform");
  get(instantiate, "fmi2Instantiate");
  get(freeInstance, "fmi2FreeInstance");
  get(setDebugLogging, "fmi2SetDebugLogging");
  get(setupExperiment, "fmi2SetupExperiment");
  get(enterInitializationMode, "fmi2EnterInitializationMode");
  get(exitInitializationMode, "fmi2ExitInitializationMode");
  get(terminate, "fmi2Terminate");
  get(getReal, "fmi2GetReal");
  get(getInteger, "fmi2GetInteger");
  get(getBoolean, "fmi2GetBoolean");
  get(getString, "fmi2GetString");
  get(setReal, "fmi2SetReal");
  get(setInteger, "fmi2SetInteger");
  get(setBoolean, "fmi2SetBoolean");
  get(setString, "fmi2SetString");
  get(setRealInputDerivatives, "fmi2SetRealInputDerivatives");
  get(doStep, "fmi2DoStep");
  get(getBooleanStatus, "fmi2GetBooleanStatus");
  get(getRealStatus, "fmi2GetRealStatus");
  if (!ok) error = libraryPath + " lacks the exports " + error;
  return ok;
}

bool BinaryPath(const std::string& root, const std::string& modelIdentifier, std::string& path, std::string& error) {
  bool plain = !modelIdentifier.empty() && !std::isdigit(static_cast<unsigned char>(modelIdentifier[0]));
  for (char c : modelIdentifier) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  if (!plain) {
    error = "modelIdentifier \"" + modelIdentifier + "\" is not a valid C name";
    return false;
  }
  path = (fs::path(root) / "binaries" / "linux64" / (modelIdentifier + ".so")).string();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = "the FMU has no Linux binary " + path;
    return false;
  }
  return true;
}

std::string ResourceUri(const std::string& root) {
  std::string p = (fs::path(root) / "resources").string();
  std::string uri = "file://";
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : p) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

}  // namespace fmusim
