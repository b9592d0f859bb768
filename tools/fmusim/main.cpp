// fmusim: runs an FMI 2.0 co-simulation FMU from a start to a stop time with a fixed
// communication step, inputs from a CSV file and outputs to a CSV file.
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/fmusim/FmuArchive.h"
#include "tools/fmusim/InputTable.h"
#include "tools/fmusim/ModelDescription.h"
#include "platform/CLocale.h"

using namespace fmusim;

namespace {

struct Options {
  std::string fmu;
  std::string inputs;
  std::string outputs;
  double start = NAN, stop = NAN, step = NAN, tolerance = 0.0;
  bool logAll = false;
  bool quiet = false;
  bool progress = true;
};

const char* StatusName(fmi2Status s) {
  switch (s) {
    case fmi2OK: return "OK";
    case fmi2Warning: return "Warning";
    case fmi2Discard: return "Discard";
    case fmi2Error: return "Error";
    case fmi2Fatal: return "Fatal";
    case fmi2Pending: return "Pending";
  }
  return "?";
}

// A time in messages, as std::to_string writes it but always with a decimal point.
std::string TimeText(double t) {
  char text[64];
  SnprintfC(text, sizeof text, "%f", t);
  return text;
}

bool g_quiet = false;

void Logger(fmi2ComponentEnvironment, fmi2String instance, fmi2Status status, fmi2String category,
            fmi2String message, ...) {
  if (g_quiet && status < fmi2Warning) return;
  char text[16384];
  va_list ap;
  va_start(ap, message);
  VsnprintfC(text, sizeof text, message ? message : "", ap);
  va_end(ap);
  std::fprintf(stderr, "[%s] %s (%s): %s\n", StatusName(status), instance ? instance : "?",
               category ? category : "", text);
}

void Usage() {
  std::fprintf(stderr,
               "usage: fmusim FMU [--start T] [--stop T] [--step H] [--inputs in.csv] [--outputs out.csv]\n"
               "              [--tolerance TOL] [--log-all] [--quiet] [--no-progress]\n"
               "FMU is a .fmu archive or an unpacked FMU folder.\n");
}

bool ParseNumber(const char* text, double& out) {
  char* end = nullptr;
  out = StringToDoubleC(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](double& d) {
      if (i + 1 >= argc || !ParseNumber(argv[++i], d)) {
        std::fprintf(stderr, "fmusim: %s needs a finite number\n", a.c_str());
        return false;
      }
      return true;
    };
    if (a == "--start") { if (!value(o.start)) return false; }
    else if (a == "--stop") { if (!value(o.stop)) return false; }
    else if (a == "--step") { if (!value(o.step)) return false; }
    else if (a == "--tolerance") { if (!value(o.tolerance)) return false; }
    else if (a == "--inputs" && i + 1 < argc) o.inputs = argv[++i];
    else if (a == "--outputs" && i + 1 < argc) o.outputs = argv[++i];
    else if (a == "--log-all") o.logAll = true;
    else if (a == "--quiet") o.quiet = true;
    else if (a == "--no-progress") o.progress = false;
    else if (a == "--help" || a == "-h") { Usage(); std::exit(0); }
    else if (!a.empty() && a[0] != '-' && o.fmu.empty()) o.fmu = a;
    else {
      std::fprintf(stderr, "fmusim: unknown argument %s\n", a.c_str());
      return false;
    }
  }
  if (o.fmu.empty()) {
    Usage();
    return false;
  }
  return true;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "fmusim: %s\n", what.c_str());
  return 1;
}

struct Output {
  std::string name;
  std::string type;
  fmi2ValueReference vr;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) return 2;
  g_quiet = o.quiet;

  std::string error;
  FmuArchive archive;
  if (!archive.Open(o.fmu, error)) return Fail(error);
  ModelDescription md;
  if (!ReadModelDescription(archive.Root() + "/modelDescription.xml", md, error)) return Fail(error);
  std::string binary;
  if (!BinaryPath(archive.Root(), md.modelIdentifier, binary, error)) return Fail(error);
  FmuFunctions fmu;
  if (!fmu.Load(binary, error)) return Fail(error);

  double t0 = std::isnan(o.start) ? (md.hasDefaultExperiment ? md.defaultStartTime : 0.0) : o.start;
  double t1 = std::isnan(o.stop) ? (md.hasDefaultExperiment ? md.defaultStopTime : 1.0) : o.stop;
  double h = std::isnan(o.step) ? (md.defaultStepSize > 0.0 ? md.defaultStepSize : (t1 - t0) / 500.0) : o.step;
  if (!(t1 >= t0)) return Fail("the stop time lies before the start time");
  if (!(h > 0.0)) return Fail("the communication step must be positive");

  // Map the input columns to the FMU's real inputs.
  InputTable table;
  std::vector<fmi2ValueReference> inputRefs;
  std::vector<bool> continuous;  // slopes go to continuous inputs only
  if (!o.inputs.empty()) {
    if (!ReadInputTable(o.inputs, table, error)) return Fail(error);
    for (const std::string& name : table.names) {
      const ScalarVariable* found = nullptr;
      for (const ScalarVariable& v : md.variables)
        if (v.name == name) found = &v;
      if (!found) return Fail("input column \"" + name + "\" names no variable of the FMU");
      if (found->causality != "input" || found->type != "Real")
        return Fail("input column \"" + name + "\" is not a real input of the FMU");
      inputRefs.push_back(found->valueReference);
      continuous.push_back(found->variability == "continuous");
    }
  }
  std::vector<Output> outputs;
  for (const ScalarVariable& v : md.variables)
    if (v.causality == "output" && (v.type == "Real" || v.type == "Integer" || v.type == "Boolean"))
      outputs.push_back({v.name, v.type, v.valueReference});

  FILE* out = nullptr;
  if (!o.outputs.empty()) {
    out = std::fopen(o.outputs.c_str(), "w");
    if (!out) return Fail("cannot write " + o.outputs);
    std::fprintf(out, "time");
    for (const Output& x : outputs) std::fprintf(out, ",%s", x.name.c_str());
    std::fprintf(out, "\n");
  }

  const fmi2CallbackFunctions callbacks = {Logger, std::calloc, std::free, nullptr, nullptr};
  std::string resources = ResourceUri(archive.Root());
  fmi2Component c = fmu.instantiate("fmusim", fmi2CoSimulation, md.guid.c_str(), resources.c_str(), &callbacks,
                                    fmi2False, o.logAll ? fmi2True : fmi2False);
  if (!c) {
    if (out) std::fclose(out);
    return Fail("fmi2Instantiate failed");
  }
  if (o.logAll) {
    const char* all[] = {"logAll"};
    fmu.setDebugLogging(c, fmi2True, 1, all);
  }

  auto failed = [](fmi2Status s) { return s > fmi2Warning; };
  int rc = 0;
  auto setInputs = [&](double t) {
    if (inputRefs.empty()) return fmi2OK;
    std::vector<double> values(inputRefs.size()), slopes(inputRefs.size());
    for (size_t i = 0; i < inputRefs.size(); ++i) table.At(i, t, values[i], slopes[i]);
    fmi2Status s = fmu.setReal(c, inputRefs.data(), inputRefs.size(), values.data());
    if (failed(s)) return s;
    std::vector<fmi2ValueReference> slopeRefs;
    std::vector<double> slopeValues;
    for (size_t i = 0; i < inputRefs.size(); ++i)
      if (continuous[i]) {
        slopeRefs.push_back(inputRefs[i]);
        slopeValues.push_back(slopes[i]);
      }
    if (slopeRefs.empty()) return fmi2OK;
    std::vector<fmi2Integer> orders(slopeRefs.size(), 1);
    return fmu.setRealInputDerivatives(c, slopeRefs.data(), slopeRefs.size(), orders.data(), slopeValues.data());
  };
  auto writeRow = [&](double t) {
    if (!out) return fmi2OK;
    FprintfC(out, "%.17g", t);
    for (const Output& x : outputs) {
      fmi2Status s;
      if (x.type == "Real") {
        fmi2Real v = 0;
        s = fmu.getReal(c, &x.vr, 1, &v);
        FprintfC(out, ",%.17g", v);
      } else if (x.type == "Integer") {
        fmi2Integer v = 0;
        s = fmu.getInteger(c, &x.vr, 1, &v);
        std::fprintf(out, ",%d", v);
      } else {
        fmi2Boolean v = 0;
        s = fmu.getBoolean(c, &x.vr, 1, &v);
        std::fprintf(out, ",%d", v ? 1 : 0);
      }
      if (failed(s)) return s;
    }
    std::fprintf(out, "\n");
    return fmi2OK;
  };

  fmi2Status s = fmu.setupExperiment(c, o.tolerance > 0.0, o.tolerance, t0, fmi2True, t1);
  if (!failed(s)) s = fmu.enterInitializationMode(c);
  if (!failed(s)) s = setInputs(t0);
  if (!failed(s)) s = fmu.exitInitializationMode(c);
  if (!failed(s)) s = writeRow(t0);
  if (failed(s)) {
    rc = Fail(std::string("initialisation failed with status ") + StatusName(s));
  } else {
    auto wallStart = std::chrono::steady_clock::now();
    auto lastReport = wallStart;
    bool reported = false;
    // Communication points as t0 + k*h so that rounding does not accumulate.
    long long steps = static_cast<long long>(std::ceil((t1 - t0) / h - 1e-9));
    double t = t0;
    for (long long k = 1; k <= steps; ++k) {
      double next = (k == steps) ? t1 : t0 + static_cast<double>(k) * h;
      s = setInputs(t);
      if (!failed(s)) s = fmu.doStep(c, t, next - t, fmi2True);
      if (failed(s)) {
        fmi2Boolean terminated = fmi2False;
        if (s == fmi2Discard && fmu.getBooleanStatus(c, fmi2Terminated, &terminated) <= fmi2Warning && terminated) {
          FprintfC(stderr, "fmusim: the model asked to terminate at t = %.17g\n", t);
          s = fmi2OK;
          break;
        }
        rc = Fail("fmi2DoStep from t = " + TimeText(t) + " failed with status " + StatusName(s));
        break;
      }
      t = next;
      s = writeRow(t);
      if (failed(s)) {
        rc = Fail("reading the outputs at t = " + TimeText(t) + " failed");
        break;
      }
      auto now = std::chrono::steady_clock::now();
      if (o.progress && now - lastReport > std::chrono::seconds(1)) {
        FprintfC(stderr, "\rfmusim: t = %.6g of %.6g (%.0f%%)", t, t1, 100.0 * (t - t0) / (t1 - t0));
        lastReport = now;
        reported = true;
      }
    }
    if (reported) std::fprintf(stderr, "\n");
    if (rc == 0) {
      s = fmu.terminate(c);
      if (failed(s)) rc = Fail("fmi2Terminate failed");
    }
    if (rc == 0 && !o.quiet) {
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
      FprintfC(stderr, "fmusim: simulated %.6g s in %.3f s wall time (%llu steps)\n", t1 - t0, wall,
                   static_cast<unsigned long long>(steps));
    }
  }
  fmu.freeInstance(c);
  if (out && std::fclose(out) != 0 && rc == 0) rc = Fail("writing " + o.outputs + " failed");
  return rc;
}
