#include "tools/fmusim/InputTable.h"
#include "platform/CLocale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fmusim {

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool quoted = false, wasQuoted = false;
  auto finish = [&] {
    if (!wasQuoted) {
      size_t b = cell.find_first_not_of(" \t\r");
      size_t e = cell.find_last_not_of(" \t\r");
      cell = b == std::string::npos ? std::string() : cell.substr(b, e - b + 1);
    }
    cells.push_back(cell);
    cell.clear();
    wasQuoted = false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"' && cell.find_first_not_of(" \t") == std::string::npos) {
      cell.clear();
      quoted = wasQuoted = true;
    } else if (c == ',') {
      finish();
    } else if (!(wasQuoted && (c == ' ' || c == '\t' || c == '\r'))) {
      cell += c;
    }
  }
  if (!line.empty()) finish();
  return cells;
}

std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

bool ParseDouble(const std::string& text, double& out) {
  if (text == "true" || text == "false") {
    out = text == "true" ? 1.0 : 0.0;
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = StringToDoubleC(text.c_str(), &end);
  return *end == '\0' && errno != ERANGE;
}

}  // namespace

void InputTable::At(size_t c, double t, double& value, double& derivative) const {
  const std::vector<double>& v = values[c];
  derivative = 0.0;
  if (times.size() == 1 || t < times.front()) {
    value = v.front();
    return;
  }
  if (t >= times.back()) {
    value = v.back();
    return;
  }
  // The segment [times[i], times[i+1]) that holds t; at a repeated time the later row wins.
  size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
  double dt = times[i + 1] - times[i];
  if (dt <= 0.0) {
    value = v[i + 1];
    return;
  }
  derivative = (v[i + 1] - v[i]) / dt;
  value = v[i] + derivative * (t - times[i]);
}

double InputTable::HeldAt(size_t c, double t) const {
  const std::vector<double>& v = values[c];
  if (t < times.front()) return v.front();
  return v[static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1];
}

bool ReadInputTable(const std::string& path, InputTable& table, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot open input file " + path;
    return false;
  }
  std::string line;
  if (!std::getline(in, line)) {
    error = "input file " + path + " is empty";
    return false;
  }
  std::vector<std::string> header = SplitCsv(line);
  if (header.empty() || header[0] != "time") {
    error = "the first column of " + path + " must be \"time\"";
    return false;
  }
  table.names.assign(header.begin() + 1, header.end());
  for (size_t i = 0; i < table.names.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (table.names[i] == table.names[j]) {
        error = "the input column \"" + table.names[i] + "\" appears twice in " + path;
        return false;
      }
  table.values.assign(table.names.size(), {});
  size_t lineNo = 1;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::vector<std::string> cells = SplitCsv(line);
    if (cells.size() != header.size()) {
      error = path + ":" + std::to_string(lineNo) + ": expected " + std::to_string(header.size()) + " values, found " +
              std::to_string(cells.size());
      return false;
    }
    double t = 0.0;
    if (!ParseDouble(cells[0], t) || !std::isfinite(t) || (!table.times.empty() && t < table.times.back())) {
      error = path + ":" + std::to_string(lineNo) + ": time \"" + cells[0] + "\" is not a number or goes backwards";
      return false;
    }
    table.times.push_back(t);
    for (size_t c = 1; c < cells.size(); ++c) {
      double x = 0.0;
      if (!ParseDouble(cells[c], x)) {
        error = path + ":" + std::to_string(lineNo) + ": \"" + cells[c] + "\" in column " + header[c] +
                " is not a number";
        return false;
      }
      // A NaN or an infinity would reach the unit as an input.
      if (!std::isfinite(x)) {
        error = path + ":" + std::to_string(lineNo) + ": \"" + cells[c] + "\" in column " + header[c] +
                " is not a finite number";
        return false;
      }
      table.values[c - 1].push_back(x);
    }
  }
  if (table.times.empty()) {
    error = "input file " + path + " has no rows";
    return false;
  }
  return true;
}

}  // namespace fmusim
