#pragma once
// The two data sets this project ships for the model's 72 table files:
//   affine     every 2-D table f + k + 0.5 u1 + 0.25 u2, every 1-D table
//              f + k + 0.5 u, on small grids (f: position of the file in the
//              byte order of the 72 names, from 1; k: the table's number, 1 for
//              "tab1" ... 5 for "tab5"); Motor_MaxTrqMap.txt constant f + k
//              ("Regeneration" k = 1, "powring" k = 2). Bilinear interpolation
//              and linear extrapolation reproduce these exactly.
//   plausible  physically shaped maps (README, section "Table data").
//   distinct   every (file, table) pair its own constant c = 10 f + k and its
//              own axes: 2-D tables c + 0.5 u1 + 0.25 u2, 1-D tables
//              c / 1000 + 0.5 u (small, so that mesh factors stay in the
//              unsaturated range of the bearing-force tanh terms), on the
//              axes DistinctAxis1 / DistinctAxis2 of (f, k); the machine's
//              torque map follows the same form (held outside its grid by the
//              model). A wrong slot, layer, file or argument order changes a
//              value.
// The text is the "#1" table format; numbers are written shortest-exact.

#include <string>
#include <vector>

namespace resources {

enum class Profile { Affine, Plausible, Distinct };

struct TextFile {
    std::string name;
    std::string text;
};

// All 72 files of a profile, in the model's file order.
std::vector<TextFile> MakeResourceFiles(Profile profile);

// The affine table number k of a table name (0 for an unknown name).
int AffineTableNumber(const char* tableName);

// f of a file name: its position in the byte order of the 72 names, from 1
// (0 for an unknown name).
int FilePosition(const char* fileName);

// The distinct profile in closed form, by f and k.
double DistinctConstant(int f, int k);
std::vector<double> DistinctAxis1(int f, int k);  // u1 of 2-D tables, u of 1-D tables
std::vector<double> DistinctAxis2(int f, int k);
double Distinct2D(int f, int k, double u1, double u2);
double Distinct1D(int f, int k, double u);

}  // namespace resources
