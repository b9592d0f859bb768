#include "tools/fmusim/FmuArchive.h"
#include "tools/fmusim/CommandLine.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace fmusim {
namespace fs = std::filesystem;

namespace {

// The unpacked units that exist now, for the removal on a termination signal.
// Held while a unit is unpacked, so that a signal then waits for unzip.
// Never destroyed: the signal may come while the process exits.
std::mutex g_unpackedLock;
std::vector<std::string>& g_unpacked = *new std::vector<std::string>;
sigset_t g_terminationSignals;

void Forget(const std::string& root) {
  for (size_t i = 0; i < g_unpacked.size(); ++i)
    if (g_unpacked[i] == root) {
      g_unpacked.erase(g_unpacked.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

// The signals arrive here only (every other thread blocks them), in an
// ordinary thread where removing folders is safe.
void RemoveOnTerminationSignal() {
  int signalNumber = 0;
  if (sigwait(&g_terminationSignals, &signalNumber) != 0) return;
  {
    std::lock_guard<std::mutex> hold(g_unpackedLock);
    for (const std::string& root : g_unpacked) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
    g_unpacked.clear();
  }
  // Ended by the signal itself, as without us, so that the exit status says which.
  signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace

void RemoveUnpackedUnitsOnTerminationSignals() {
  sigemptyset(&g_terminationSignals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the caller ignores (nohup) stays ignored.
    struct sigaction current;
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&g_terminationSignals, s);
  }
  if (pthread_sigmask(SIG_BLOCK, &g_terminationSignals, nullptr) != 0) return;
  std::thread(RemoveOnTerminationSignal).detach();
}

FmuArchive::~FmuArchive() {
  if (temporary_ && !root_.empty()) {
    std::lock_guard<std::mutex> hold(g_unpackedLock);
    std::error_code ec;
    fs::remove_all(root_, ec);
    Forget(root_);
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
  std::lock_guard<std::mutex> hold(g_unpackedLock);
  std::string tmpl = (fs::temp_directory_path(ec) / "fmusim-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    error = "cannot create a temporary folder";
    return false;
  }
  root_ = buf.data();
  temporary_ = true;
  g_unpacked.push_back(root_);
  // unzip is started without a shell, so the archive's name cannot turn into a command;
  // it refuses entries that would leave the target folder. It gets the ordinary
  // signal mask and dispositions, whatever this process blocks.
  std::string archive = fs::absolute(path, ec).string();
  const char* argv[] = {"unzip", "-q", "-o", archive.c_str(), "-d", root_.c_str(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, terminating;
  sigemptyset(&none);
  sigemptyset(&terminating);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    if (sigismember(&g_terminationSignals, s) == 1) sigaddset(&terminating, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &terminating);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "unzip", nullptr, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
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

std::string ResourceUri(const std::string& root) { return FileUri((fs::path(root) / "resources").string()); }

}  // namespace fmusim
