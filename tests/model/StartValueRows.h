#pragma once
// Which parameter each state starts from (state <- real variable), in the
// order InitializeModel sets them. State 5 is computed by the consistent
// initial values; 52, 53 and 55 start at 0.

namespace start_values {

struct StartRow {
    int state;
    int parameter;
};

inline constexpr StartRow StartRows[55] = {
    {6, 17},    {8, 25},    {12, 456},  {13, 457},  {54, 1166}, {56, 1173}, {23, 511},  {26, 573},
    {29, 635},  {32, 697},  {35, 758},  {38, 820},  {41, 882},  {44, 942},  {47, 988},  {48, 1005},
    {49, 1020}, {4, 1175},  {58, 1197}, {22, 474},  {7, 22},    {9, 30},    {14, 459},  {16, 463},
    {15, 461},  {17, 465},  {21, 473},  {20, 471},  {19, 469},  {18, 467},  {10, 426},  {11, 437},
    {25, 547},  {28, 609},  {31, 671},  {34, 733},  {37, 794},  {40, 856},  {43, 916},  {46, 978},
    {57, 1193}, {0, 19},    {1, 27},    {2, 1038},  {50, 1036}, {51, 1047}, {3, 1049},  {24, 546},
    {27, 608},  {30, 670},  {33, 732},  {36, 793},  {39, 855},  {42, 915},  {45, 977},
};

// A distinct start value per state: turning shafts, non-zero lags and mesh
// torques small enough that nothing saturates.
inline double DistinctStart(int state, double scale = 1.0) {
    const double magnitude = scale * (0.05 + 0.013 * state);
    return state % 3 == 1 ? -magnitude : magnitude;
}

}  // namespace start_values
