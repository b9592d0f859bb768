#pragma once
// Loose-gear angles: the shaft angle state times the set's overall ratio, as
// the initialisation and the output equations both compute them.

namespace gear_angles {

struct GearAngleRow {
    int shaftAngle;  // state index
    double ratio;
    int angle;  // real variable
};
inline constexpr GearAngleRow GearAngleRows[] = {
    {51, 0.54, 534}, {50, 1.1904761904761905, 596}, {50, 0.360655737704918, 658}, {51, 0.9777777777777777, 720},
    {51, 0.2857142857142857, 781}, {50, -0.3492063492063492, 843}, {50, 0.9803921568627451, 965},
};

}  // namespace gear_angles
