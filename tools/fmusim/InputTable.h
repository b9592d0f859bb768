// Inputs for a run: a CSV file whose first column is time and whose other columns
// are named after input variables. Values are linearly interpolated; the
// derivative handed to the unit is the slope of the segment in use.
#pragma once

#include <string>
#include <vector>

namespace fmusim {

struct InputTable {
  std::vector<std::string> names;           // column names after "time"
  std::vector<double> times;                // strictly non-decreasing
  std::vector<std::vector<double>> values;  // values[column][row]

  // Value and first derivative of column `c` at time `t`; held constant outside the table.
  void At(size_t c, double t, double& value, double& derivative) const;
};

bool ReadInputTable(const std::string& path, InputTable& table, std::string& error);

}  // namespace fmusim
