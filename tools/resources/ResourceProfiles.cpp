/*
 * Builds the text of the model's table files for three profiles. MakeResourceFiles walks
 * gearbox::ResourceFiles and gives each table its axes and a value function: directly for the
 * affine and distinct profiles, through Plausible for the physical one. Write2D and Write1D sample
 * that function at the breakpoints and append the result to one string per file. Nothing is kept
 * between calls: the axes are constants, and the sorted name list that numbers the files is
 * rebuilt each time. The distinct formulas and the number lookups are public, so a caller can
 * compute the same values without parsing the text.
 */
#include "tools/resources/ResourceProfiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "model/ModelData.h"

namespace resources {

namespace {

using gearbox::ResourceFile;
using gearbox::TableFamily;
using Axis = std::vector<double>;
using Map2D = std::function<double(double u1, double u2, int layer)>;
using Map1D = std::function<double(double u, int layer)>;

// Axes of the plausible profile; every one contains 0.
const Axis SpeedMagnitude = {0, 500, 1000, 2000, 4000, 6000, 8000, 10000};             // rpm
const Axis SpeedSigned = {-10000, -6000, -3000, -1000, 0, 1000, 3000, 6000, 10000};    // rpm, also slips
const Axis TorqueMagnitude = {0, 100, 250, 500, 1000, 2000};                           // N.m
const Axis TorqueSigned = {-2000, -1000, -500, -100, 0, 100, 500, 1000, 2000};         // N.m
const Axis MotorTorque = {-500, -250, -100, 0, 100, 250, 500};                          // N.m
const Axis Viscosity = {0, 5e-06, 8.5e-06, 1.78e-05, 3.4e-05, 7.81e-05, 1.2e-04};       // m2/s
const Axis Pressure = {0, 250, 500, 1000, 2000, 3000};                                  // kPa
const Axis Load = {0, 1000, 5000, 10000, 25000, 50000};                                 // N
const Axis Voltage = {0, 100, 300, 350, 400, 600};                                      // V
// The base speed in Plausible is 1000 + 10 v, which gives 1000, 2000 and 4000 rpm at 0, 100 and
// 300 V, all breakpoints here. At 350, 400 and 600 V it is 4500, 5000 and 7000 rpm, between
// breakpoints, so there the corner of the curve is only interpolated.
const Axis MaxTorqueSpeed = {-10000, -8000, -6000, -4000, -2000, -1000, 0,
                             1000,   2000,  4000,  6000,  8000,  10000};               // rpm

// Axes of the affine profile.
const Axis AffineU1 = {-2, 0, 4};
const Axis AffineU2 = {-1, 0, 3};

// Without a precision argument, std::to_chars gives the shortest decimal that reads back as the
// same double, whatever the locale. It writes no terminating null, hence the string built from the
// pointer pair; 32 characters hold any double in this form.
std::string Number(double x) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, x);
    return std::string(text, r.ptr);
}

// The space goes in front, so the first number of a row must be written with Number instead.
void Append(std::string& out, double x) {
    out += ' ';
    out += Number(x);
}

// The sizes count the cells as written, so a caller must include the row and column that hold the
// breakpoints.
void Header(std::string& out, const char* name, std::size_t rows, std::size_t columns) {
    out += "double ";
    out += name;
    out += '(';
    out += std::to_string(rows);
    out += ',';
    out += std::to_string(columns);
    out += ")\n";
}

// The first row holds a filler 0 and the u2 breakpoints, and each later row a u1 breakpoint and
// its values. With the affine axes and f = k = 1 the header is (4,4), the first row "0 -1 0 3" and
// the next "-2 0.75 1 1.75", as 2 + 0.5 * -2 + 0.25 * -1 = 0.75.
void Write2D(std::string& out, const char* name, const Axis& u1, const Axis& u2, int layer, const Map2D& f) {
    Header(out, name, u1.size() + 1, u2.size() + 1);
    out += '0';
    for (double b : u2) Append(out, b);
    out += "\n";
    for (double a : u1) {
        out += Number(a);
        for (double b : u2) Append(out, f(a, b, layer));
        out += "\n";
    }
}

// A 1-D table is two columns, breakpoint and value, with no filler row, so the row count is the
// plain axis length.
void Write1D(std::string& out, const char* name, const Axis& u, int layer, const Map1D& f) {
    Header(out, name, u.size(), 2);
    for (double a : u) {
        out += Number(a);
        Append(out, f(a, layer));
        out += '\n';
    }
}

// Drag of a shaft element over viscosity and speed magnitude (N.m).
double SpeedViscosityDrag(double nu, double n) { return 0.01 + 100.0 * nu + 1e-05 * n + 0.5 * nu * n; }

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Just one of the two maps is set, and the other is an empty std::function that throws when
// called. The caller must therefore pick the map that fits the table's dimension.
struct PlausibleTable {
    Axis u1, u2;  // u2 empty: a 1-D table over u1
    Map2D map2;
    Map1D map1;
};

// The plausible shape of a table, chosen by its file and name.
PlausibleTable Plausible(const ResourceFile& file, const char* table) {
    const std::string f = file.fileName;
    // The maps get this number as their layer l. Factors of the form 1 + c (l - 1) leave tab1
    // unscaled; for the oil pump, tab3 is 1 + 0.1 * 2 = 1.2 times tab1.
    const int k = AffineTableNumber(table);
    switch (file.family) {
        case TableFamily::CombiTable3D:
            if (f == "OP.txt")  // oil pump: input speed, pump pressure
                return {SpeedSigned, Pressure, [](double n, double p, int l) {
                            return (0.2 + 5e-05 * std::fabs(n) + 0.0005 * p) * (1.0 + 0.1 * (l - 1));
                        }, nullptr};
            if (f == "Motor_LossMap.txt")  // W over torque and rotor speed, per voltage layer
                return {MotorTorque, SpeedSigned, [](double t, double n, int l) {
                            return (100.0 + 0.4 * std::fabs(t) + 0.02 * std::fabs(n) + 0.0004 * std::fabs(t) * std::fabs(n)) *
                                   (1.0 + 0.05 * (l - 1));
                        }, nullptr};
            if (f == "Inverter_LossMap.txt")
                return {MotorTorque, SpeedSigned, [](double t, double n, int l) {
                            return (50.0 + 0.2 * std::fabs(t) + 0.01 * std::fabs(n) + 0.0002 * std::fabs(t) * std::fabs(n)) *
                                   (1.0 + 0.05 * (l - 1));
                        }, nullptr};
            // The exact names are tested before the prefixes, and a CombiTable3D file that matches
            // none of them falls through to the synchroniser map. A new file of this family needs
            // its own test above that last return.
            if (StartsWith(f.c_str(), "CL"))  // clutch drag: speed magnitude, slip
                return {SpeedMagnitude, SpeedSigned, [](double n, double s, int l) {
                            return (0.3 + 2e-05 * n + 0.0001 * std::fabs(s)) * (1.0 + 0.25 * (l - 1));
                        }, nullptr};
            if (StartsWith(f.c_str(), "G"))  // gear loss: mesh torque and speed magnitudes
                return {TorqueMagnitude, SpeedMagnitude, [](double t, double n, int l) {
                            return (0.5 + 0.004 * t + 0.0004 * n) * (1.0 + 0.15 * (l - 1));
                        }, nullptr};
            // synchroniser drag: speed, speed difference
            return {SpeedSigned, SpeedSigned, [](double n, double s, int l) {
                        return (0.05 + 1e-05 * std::fabs(n) + 4e-05 * std::fabs(s)) * (1.0 + 0.2 * (l - 1));
                    }, nullptr};
        case TableFamily::TableTriple1D: {
            // mesh factors (N per N.m), odd in the mesh torque
            const double gain[4] = {0.0, 20.0, 8.0, 5.0};
            // The clamp keeps the index within 1 to 3, so an unknown name (k = 0) gets the gain of
            // tab1. For tab2 at 500 N.m the factor is 8 * 500 = 4000 N.
            const double g = gain[std::clamp(k, 1, 3)];
            return {TorqueSigned, {}, nullptr, [g](double t, int) { return g * t; }};
        }
        case TableFamily::TablePair2D:
            if (k == 2)  // bearing loss over two load magnitudes
                return {Load, Load, [](double a, double b, int) { return 0.01 + 2e-05 * a + 1e-05 * b; }, nullptr};
            return {Viscosity, SpeedMagnitude, [](double nu, double n, int) { return SpeedViscosityDrag(nu, n); },
                    nullptr};
        case TableFamily::SingleTable2D:
            if (f == "SR.txt")  // seal ring drag: line pressure, speed magnitude
                return {Pressure, SpeedMagnitude,
                        [](double p, double n, int) { return 0.05 + 0.0001 * p + 1e-05 * n + 5e-08 * p * n; }, nullptr};
            // The same drag formula as in TablePair2D, but with the axes swapped: speed is u1 here
            // and viscosity u2, so the lambda reorders its arguments for SpeedViscosityDrag.
            return {SpeedMagnitude, Viscosity, [](double n, double nu, int) { return SpeedViscosityDrag(nu, n); },
                    nullptr};
        case TableFamily::NamedTablePair2D: {
            // torque limit of the machine: 300 N.m up to the base speed, then constant power
            const double sign = std::strcmp(table, "powring") == 0 ? 1.0 : -1.0;
            return {MaxTorqueSpeed, Voltage, [sign](double n, double v, int) {
                        // At 400 V the base speed is 5000 rpm, so at 10000 rpm the limit is 300 *
                        // 5000 / 10000 = 150 N.m. The voltage axis starts at 0, which keeps base
                        // at 1000 or more, and the division is reached only when m exceeds it, so
                        // m is never 0 there.
                        const double base = 1000.0 + 10.0 * v;
                        const double m = std::fabs(n);
                        return sign * 300.0 * (m <= base ? 1.0 : base / m);
                    }, nullptr};
        }
        case TableFamily::SingleTable1D:  // oil splash over speed magnitude
            return {SpeedMagnitude, {}, nullptr, [](double n, int) { return 0.01 + 2e-05 * n; }};
        case TableFamily::InlineSignTable: break;
    }
    // Reached through the break of InlineSignTable, or by a family value outside the cases. Only
    // the plausible profile comes here; the other two choose by table dimension.
    throw std::logic_error("no file table of this family");
}

}  // namespace

// The table number stays below 10, so no two pairs share a constant: f = 3, k = 2 gives 32 and
// nothing else does.
double DistinctConstant(int f, int k) { return 10.0 * f + k; }

// Three dyadic breakpoints each, so the bounds themselves tell (f, k) apart.
std::vector<double> DistinctAxis1(int f, int k) { return {-2.0 - f / 16.0, k / 8.0, 4.0 + k / 4.0 + f / 16.0}; }
// Rising for every f and k in use, as an interpolation grid must be. For f = k = 1 it is -1.125,
// 0.03125, 3.1875, sums of powers of two that a double holds exactly.
std::vector<double> DistinctAxis2(int f, int k) { return {-1.0 - k / 8.0, f / 32.0, 3.0 + f / 8.0 + k / 16.0}; }

double Distinct2D(int f, int k, double u1, double u2) { return DistinctConstant(f, k) + 0.5 * u1 + 0.25 * u2; }
// For f = 3, k = 2 and u = 4 this is 0.032 + 2 = 2.032.
double Distinct1D(int f, int k, double u) { return DistinctConstant(f, k) / 1000.0 + 0.5 * u; }

// Numbers by the sorted names, not by the order of ResourceFiles. MakeResourceFiles derives its f
// in the same way, and the two must stay in step, or the closed forms stop matching the written
// tables.
int FilePosition(const char* fileName) {
    std::vector<std::string> names;
    for (const ResourceFile& file : gearbox::ResourceFiles) names.push_back(file.fileName);
    std::sort(names.begin(), names.end());
    const auto it = std::find(names.begin(), names.end(), fileName);
    return it == names.end() ? 0 : static_cast<int>(it - names.begin() + 1);
}

int AffineTableNumber(const char* name) {
    if (std::strcmp(name, "Regeneration") == 0) return 1;
    if (std::strcmp(name, "powring") == 0) return 2;
    // The tests run left to right and stop at the first failure, so a name as short as "tab" is
    // not read past its end. The null check rejects longer names: "tab12" gives 0, not 1.
    if (std::strncmp(name, "tab", 3) == 0 && name[3] >= '1' && name[3] <= '5' && name[4] == '\0') return name[3] - '0';
    return 0;
}

std::vector<TextFile> MakeResourceFiles(Profile profile) {
    std::vector<std::string> names;
    for (const ResourceFile& file : gearbox::ResourceFiles) names.push_back(file.fileName);
    std::sort(names.begin(), names.end());
    std::vector<TextFile> files;
    for (const ResourceFile& file : gearbox::ResourceFiles) {
        // The search always succeeds, since the names come from the same array. The value is a
        // double because the affine lambdas add it to fractions.
        const double f = static_cast<double>(std::find(names.begin(), names.end(), file.fileName) - names.begin() + 1);
        // This first line is written once per file; the file's tables are then appended to the
        // same string.
        std::string text = "#1\n";
        for (int t = 0; t < file.tableCount; ++t) {
            const gearbox::ResourceTable& table = file.tables[t];
            const int k = AffineTableNumber(table.name);
            if (profile == Profile::Distinct) {
                // The closed forms take an int, and the lambdas below call the public functions,
                // so text and formulas cannot drift apart.
                const int fi = static_cast<int>(f);
                if (table.dimension == 2)
                    Write2D(text, table.name, DistinctAxis1(fi, k), DistinctAxis2(fi, k), k,
                            [fi](double a, double b, int l) { return Distinct2D(fi, l, a, b); });
                else
                    Write1D(text, table.name, DistinctAxis1(fi, k), k,
                            [fi](double a, int l) { return Distinct1D(fi, l, a); });
                continue;
            }
            if (profile == Profile::Affine) {
                // The model holds this map at its edge values outside the grid. A constant comes
                // out the same whether held or extrapolated, which a sloped map would not.
                if (file.family == TableFamily::NamedTablePair2D)
                    Write2D(text, table.name, AffineU1, AffineU2, k, [f](double, double, int l) { return f + l; });
                else if (table.dimension == 2)
                    Write2D(text, table.name, AffineU1, AffineU2, k,
                            [f](double a, double b, int l) { return f + l + 0.5 * a + 0.25 * b; });
                else
                    Write1D(text, table.name, AffineU1, k, [f](double a, int l) { return f + l + 0.5 * a; });
                continue;
            }
            // A 1-D table comes back with u2 empty and only map1 set, so the table's dimension
            // must agree with the shape Plausible gives its family.
            const PlausibleTable p = Plausible(file, table.name);
            if (table.dimension == 2)
                Write2D(text, table.name, p.u1, p.u2, k, p.map2);
            else
                Write1D(text, table.name, p.u1, k, p.map1);
        }
        files.push_back({file.fileName, text});
    }
    return files;
}

}  // namespace resources
