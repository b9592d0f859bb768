// Inputs for a run: a CSV file whose first column is time and whose other columns
// are named after input variables. Continuous inputs are linearly interpolated
// (the derivative handed to the unit is the slope of the segment in use);
// discrete ones hold the value of the last row at or before the time.
#pragma once

#include <string>
#include <vector>

namespace fmusim {

struct InputTable {
  std::vector<std::string> names;           // column names after "time", each once
  std::vector<double> times;                // non-decreasing
  std::vector<std::vector<double>> values;  // values[column][row]; true/false read as 1/0

  // Value and first derivative of column `c` at time `t`; held constant outside the table.
  void At(size_t c, double t, double& value, double& derivative) const;
  // Value of column `c` held from the last row at or before `t` (the first row before it).
  double HeldAt(size_t c, double t) const;
};

bool ReadInputTable(const std::string& path, InputTable& table, std::string& error);

// One CSV line split into cells: quoted cells may hold commas and doubled quotes.
std::vector<std::string> SplitCsv(const std::string& line);
// A cell as written into a CSV file: quoted when it holds a comma, a quote or a line break.
std::string CsvCell(const std::string& text);

}  // namespace fmusim
