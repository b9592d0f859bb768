// fmusim: runs an FMI 2.0 co-simulation FMU from a start to a stop time with a fixed
// communication step, inputs from a CSV file and outputs to a CSV file.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/fmusim/CommandLine.h"
#include "tools/fmusim/FmuArchive.h"
#include "tools/fmusim/InputTable.h"
#include "tools/fmusim/ModelDescription.h"
#include "platform/CLocale.h"

using namespace fmusim;

namespace {

struct StartValue {
  std::string name, value;
};

struct Options {
  std::string fmu;
  std::string inputs;
  std::string outputs;
  double start = NAN, stop = NAN, step = NAN, tolerance = 0.0;
  std::vector<StartValue> startValues;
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

bool g_quiet = false;
// The progress line is written without its line end, so that the next one
// overwrites it; every other message ends it first.
bool g_progressOpen = false;

void EndProgressLine() {
  if (!g_progressOpen) return;
  std::fputc('\n', stderr);
  g_progressOpen = false;
}

void Logger(fmi2ComponentEnvironment, fmi2String instance, fmi2Status status, fmi2String category,
            fmi2String message, ...) {
  if (g_quiet && status < fmi2Warning) return;
  char text[16384];
  va_list ap;
  va_start(ap, message);
  VsnprintfC(text, sizeof text, message ? message : "", ap);
  va_end(ap);
  EndProgressLine();
  std::fprintf(stderr, "[%s] %s (%s): %s\n", StatusName(status), instance ? instance : "?",
               category ? category : "", text);
}

// Times in messages with every digit, so that a time reads back exactly.
std::string Time(double t) {
  char text[32];
  SnprintfC(text, sizeof text, "%.17g", t);
  return text;
}

void Usage() {
  std::fprintf(stderr,
               "usage: fmusim FMU [--start T] [--stop T] [--step H] [--inputs in.csv] [--outputs out.csv]\n"
               "              [--tolerance TOL] [--start-value NAME=VALUE]... [--log-all] [--quiet]\n"
               "              [--no-progress]\n"
               "FMU is a .fmu archive or an unpacked FMU folder.\n");
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Every option but the switches takes the next argument as its value.
    const char* next = nullptr;
    const bool takesValue = a == "--start" || a == "--stop" || a == "--step" || a == "--tolerance" ||
                            a == "--inputs" || a == "--outputs" || a == "--start-value";
    if (takesValue) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fmusim: %s needs a value\n", a.c_str());
        return false;
      }
      next = argv[++i];
    }
    auto number = [&](double& d) {
      if (!ParseFiniteNumber(next, d)) {
        std::fprintf(stderr, "fmusim: %s needs a finite number, not \"%s\"\n", a.c_str(), next);
        return false;
      }
      return true;
    };
    if (a == "--start") { if (!number(o.start)) return false; }
    else if (a == "--stop") { if (!number(o.stop)) return false; }
    else if (a == "--step") { if (!number(o.step)) return false; }
    else if (a == "--tolerance") {
      if (!number(o.tolerance)) return false;
      if (o.tolerance < 0.0) {
        std::fprintf(stderr, "fmusim: --tolerance must not be negative (%s)\n", next);
        return false;
      }
    }
    else if (a == "--inputs") o.inputs = next;
    else if (a == "--outputs") o.outputs = next;
    else if (a == "--start-value") {
      const char* eq = std::strchr(next, '=');
      if (eq == nullptr || eq == next) {
        std::fprintf(stderr, "fmusim: --start-value needs NAME=VALUE, not \"%s\"\n", next);
        return false;
      }
      o.startValues.push_back({std::string(next, eq), std::string(eq + 1)});
    }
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
  EndProgressLine();
  std::fprintf(stderr, "fmusim: %s\n", what.c_str());
  return 1;
}

struct Port {
  std::string name;
  std::string type;  // "Real", "Integer", "Enumeration", "Boolean", "String"
  fmi2ValueReference vr;
  bool continuous = false;  // inputs: interpolated, with a slope when the unit takes one
  size_t column = 0;        // inputs: column of the input table
};

const ScalarVariable* Find(const ModelDescription& md, const std::string& name) {
  for (const ScalarVariable& v : md.variables)
    if (v.name == name) return &v;
  return nullptr;
}

bool ParseInteger(const std::string& text, fmi2Integer& out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<fmi2Integer>(v);
  return true;
}

bool ParseBoolean(const std::string& text, fmi2Boolean& out) {
  if (text == "true" || text == "1") out = fmi2True;
  else if (text == "false" || text == "0") out = fmi2False;
  else return false;
  return true;
}

// An integer column holds whole numbers in the 32-bit range.
bool IntegerValue(double x, fmi2Integer& out) {
  if (!(x >= INT_MIN && x <= INT_MAX) || x != std::floor(x)) return false;
  out = static_cast<fmi2Integer>(x);
  return true;
}

// Integer and Enumeration variables both go through the Integer functions.
bool IntegerLike(const std::string& type) { return type == "Integer" || type == "Enumeration"; }

}  // namespace

int main(int argc, char** argv) {
  RemoveUnpackedUnitsOnTerminationSignals();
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
  if (!(t1 >= t0)) return Fail("the stop time lies before the start time (" + Time(t1) + " < " + Time(t0) + ")");
  if (!(h > 0.0)) return Fail("the communication step must be positive");
  // Communication points are t0 + k*h with a whole k: the count must be exact in a double.
  const double count = std::ceil((t1 - t0) / h - 1e-9);
  if (!(count <= 9007199254740992.0)) {
    return Fail("the communication step " + Time(h) + " is too small: the steps from " + Time(t0) + " to " + Time(t1) +
                " cannot be counted");
  }
  const long long steps = count > 0.0 ? static_cast<long long>(count) : 0;

  for (const StartValue& sv : o.startValues) {
    const ScalarVariable* v = Find(md, sv.name);
    if (!v) return Fail("--start-value: \"" + sv.name + "\" names no variable of the FMU");
    if (v->variability == "constant" || (v->causality != "parameter" && v->causality != "input" && v->start.empty()))
      return Fail("--start-value: \"" + sv.name + "\" has no start value that can be set");
  }

  // Map the input columns to the FMU's inputs; every input without a column is named once.
  InputTable table;
  std::vector<Port> inputs;
  if (!o.inputs.empty()) {
    if (!ReadInputTable(o.inputs, table, error)) return Fail(error);
    for (size_t c = 0; c < table.names.size(); ++c) {
      const std::string& name = table.names[c];
      const ScalarVariable* found = Find(md, name);
      if (!found) return Fail("input column \"" + name + "\" names no variable of the FMU");
      if (found->causality != "input")
        return Fail("input column \"" + name + "\" is not an input of the FMU");
      if (found->type != "Real" && !IntegerLike(found->type) && found->type != "Boolean")
        return Fail("input column \"" + name + "\" is a " + found->type +
                    " input; only Real, Integer, Enumeration and Boolean inputs can be driven from the CSV");
      if (IntegerLike(found->type)) {
        fmi2Integer unused = 0;
        for (double x : table.values[c])
          if (!IntegerValue(x, unused))
            return Fail("input column \"" + name + "\" holds " + Time(x) + ", which is no 32-bit integer");
      }
      inputs.push_back({name, found->type, found->valueReference,
                        found->type == "Real" && found->variability == "continuous", c});
    }
  }
  for (const ScalarVariable& v : md.variables) {
    if (v.causality != "input") continue;
    bool driven = false;
    for (const Port& p : inputs) driven = driven || p.name == v.name;
    if (!driven)
      std::fprintf(stderr, "fmusim: warning: the input \"%s\" has no column%s%s; it keeps its start value\n",
                   v.name.c_str(), o.inputs.empty() ? "" : " in ", o.inputs.c_str());
  }
  std::vector<Port> outputs;
  for (const ScalarVariable& v : md.variables)
    if (v.causality == "output" &&
        (v.type == "Real" || IntegerLike(v.type) || v.type == "Boolean" || v.type == "String"))
      outputs.push_back({v.name, v.type, v.valueReference});

  FILE* out = nullptr;
  if (!o.outputs.empty()) {
    out = std::fopen(o.outputs.c_str(), "w");
    if (!out) return Fail("cannot write " + o.outputs);
    std::fprintf(out, "time");
    for (const Port& x : outputs) std::fprintf(out, ",%s", CsvCell(x.name).c_str());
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
  auto setStartValues = [&]() {
    for (const StartValue& sv : o.startValues) {
      const ScalarVariable* v = Find(md, sv.name);
      const fmi2ValueReference vr = v->valueReference;
      fmi2Status s = fmi2Error;
      bool parsed = true;
      if (v->type == "Real") {
        double x = 0.0;
        parsed = ParseFiniteNumber(sv.value.c_str(), x);
        if (parsed) s = fmu.setReal(c, &vr, 1, &x);
      } else if (IntegerLike(v->type)) {
        fmi2Integer x = 0;
        parsed = ParseInteger(sv.value, x);
        if (parsed) s = fmu.setInteger(c, &vr, 1, &x);
      } else if (v->type == "Boolean") {
        fmi2Boolean x = fmi2False;
        parsed = ParseBoolean(sv.value, x);
        if (parsed) s = fmu.setBoolean(c, &vr, 1, &x);
      } else {
        const fmi2String x = sv.value.c_str();
        s = fmu.setString(c, &vr, 1, &x);
      }
      if (!parsed) {
        Fail("--start-value: \"" + sv.value + "\" is no " + v->type + " value for \"" + sv.name + "\"");
        return fmi2Error;
      }
      if (failed(s)) {
        Fail("--start-value: setting \"" + sv.name + "\" failed with status " + StatusName(s));
        return s;
      }
    }
    return fmi2OK;
  };
  auto setInputs = [&](double t) {
    std::vector<fmi2ValueReference> realRefs, intRefs, boolRefs, slopeRefs;
    std::vector<double> reals, slopes;
    std::vector<fmi2Integer> ints;
    std::vector<fmi2Boolean> bools;
    for (const Port& p : inputs) {
      if (p.type == "Real" && p.continuous) {
        double value = 0.0, slope = 0.0;
        table.At(p.column, t, value, slope);
        realRefs.push_back(p.vr);
        reals.push_back(value);
        slopeRefs.push_back(p.vr);
        slopes.push_back(slope);
      } else if (p.type == "Real") {
        realRefs.push_back(p.vr);
        reals.push_back(table.HeldAt(p.column, t));
      } else if (IntegerLike(p.type)) {
        fmi2Integer x = 0;
        IntegerValue(table.HeldAt(p.column, t), x);
        intRefs.push_back(p.vr);
        ints.push_back(x);
      } else {
        boolRefs.push_back(p.vr);
        bools.push_back(table.HeldAt(p.column, t) != 0.0 ? fmi2True : fmi2False);
      }
    }
    fmi2Status s = fmi2OK;
    if (!realRefs.empty()) s = fmu.setReal(c, realRefs.data(), realRefs.size(), reals.data());
    if (!failed(s) && !intRefs.empty()) s = fmu.setInteger(c, intRefs.data(), intRefs.size(), ints.data());
    if (!failed(s) && !boolRefs.empty()) s = fmu.setBoolean(c, boolRefs.data(), boolRefs.size(), bools.data());
    // Slopes only for a unit that interpolates its inputs.
    if (!failed(s) && md.canInterpolateInputs && !slopeRefs.empty()) {
      std::vector<fmi2Integer> orders(slopeRefs.size(), 1);
      s = fmu.setRealInputDerivatives(c, slopeRefs.data(), slopeRefs.size(), orders.data(), slopes.data());
    }
    return s;
  };
  auto writeRow = [&](double t) {
    if (!out) return fmi2OK;
    FprintfC(out, "%.17g", t);
    for (const Port& x : outputs) {
      fmi2Status s;
      if (x.type == "Real") {
        fmi2Real v = 0;
        s = fmu.getReal(c, &x.vr, 1, &v);
        FprintfC(out, ",%.17g", v);
      } else if (IntegerLike(x.type)) {
        fmi2Integer v = 0;
        s = fmu.getInteger(c, &x.vr, 1, &v);
        std::fprintf(out, ",%d", v);
      } else if (x.type == "Boolean") {
        fmi2Boolean v = 0;
        s = fmu.getBoolean(c, &x.vr, 1, &v);
        std::fprintf(out, ",%d", v ? 1 : 0);
      } else {
        fmi2String v = nullptr;
        s = fmu.getString(c, &x.vr, 1, &v);
        std::fprintf(out, ",%s", CsvCell(v ? v : "").c_str());
      }
      if (failed(s)) return s;
    }
    std::fprintf(out, "\n");
    return fmi2OK;
  };

  fmi2Status s = fmu.setupExperiment(c, o.tolerance > 0.0, o.tolerance, t0, fmi2True, t1);
  if (!failed(s)) s = setStartValues();
  if (!failed(s)) s = fmu.enterInitializationMode(c);
  if (!failed(s)) s = setInputs(t0);
  if (!failed(s)) s = fmu.exitInitializationMode(c);
  if (!failed(s)) s = writeRow(t0);
  if (failed(s)) {
    rc = Fail(std::string("initialisation failed with status ") + StatusName(s));
  } else {
    auto wallStart = std::chrono::steady_clock::now();
    auto lastReport = wallStart;
    bool endedEarly = false;
    long long done = 0;
    double t = t0;
    for (long long k = 1; k <= steps; ++k) {
      // Communication points as t0 + k*h so that rounding does not accumulate.
      double next = (k == steps) ? t1 : t0 + static_cast<double>(k) * h;
      s = setInputs(t);
      if (!failed(s)) s = fmu.doStep(c, t, next - t, fmi2True);
      if (failed(s)) {
        fmi2Boolean terminated = fmi2False;
        if (s == fmi2Discard && fmu.getBooleanStatus(c, fmi2Terminated, &terminated) <= fmi2Warning && terminated) {
          // The unit ended the run: its outputs at the time it reached are the last row.
          double reached = next;
          fmi2Real last = 0.0;
          if (fmu.getRealStatus(c, fmi2LastSuccessfulTime, &last) <= fmi2Warning) reached = last;
          t = reached;
          done = k;
          endedEarly = true;
          s = writeRow(t);
          if (failed(s)) rc = Fail("reading the outputs at t = " + Time(t) + " failed");
          break;
        }
        rc = Fail("fmi2DoStep from t = " + Time(t) + " to t = " + Time(next) + " failed with status " + StatusName(s));
        break;
      }
      t = next;
      done = k;
      s = writeRow(t);
      if (failed(s)) {
        rc = Fail("reading the outputs at t = " + Time(t) + " failed");
        break;
      }
      auto now = std::chrono::steady_clock::now();
      if (o.progress && now - lastReport > std::chrono::seconds(1)) {
        FprintfC(stderr, "\rfmusim: t = %.17g of %.17g (%.0f%%)", t, t1, 100.0 * (t - t0) / (t1 - t0));
        lastReport = now;
        g_progressOpen = true;
      }
    }
    EndProgressLine();
    if (rc == 0) {
      s = fmu.terminate(c);
      if (failed(s)) rc = Fail("fmi2Terminate failed");
    }
    if (rc == 0 && endedEarly) {
      FprintfC(stderr,
               "fmusim: the unit asked to terminate at t = %.17g; the run ended early, before the stop time %.17g "
                   "(%lld of %lld steps)\n",
                   t, t1, done, steps);
    } else if (rc == 0 && !o.quiet) {
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
      FprintfC(stderr, "fmusim: simulated from t = %.17g to t = %.17g in %.3f s wall time (%lld steps)\n", t0, t,
                   wall, steps);
    }
  }
  fmu.freeInstance(c);
  if (out && std::fclose(out) != 0 && rc == 0) rc = Fail("writing " + o.outputs + " failed");
  return rc;
}
