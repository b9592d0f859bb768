#pragma once
// The two data sets this project ships for the model's 72 table files:
//   affine     every 2-D table f + k + 0.5 u1 + 0.25 u2, every 1-D table
//              f + k + 0.5 u, on small grids (f: position of the file in the
//              byte order of the 72 names, from 1; k: the table's number, 1 for
//              "tab1" ... 5 for "tab5"); Motor_MaxTrqMap.txt constant f + k
//              ("Regeneration" k = 1, "powring" k = 2). Bilinear interpolation
//              and linear extrapolation reproduce these exactly.
//   plausible  physically shaped maps (README, section "Table data").
// The text is the "#1" table format; numbers are written shortest-exact.

#include <string>
#include <vector>

namespace resources {

enum class Profile { Affine, Plausible };

struct TextFile {
    std::string name;
    std::string text;
};

// All 72 files of a profile, in the model's file order.
std::vector<TextFile> MakeResourceFiles(Profile profile);

// The affine table number k of a table name (0 for an unknown name).
int AffineTableNumber(const char* tableName);

}  // namespace resources
