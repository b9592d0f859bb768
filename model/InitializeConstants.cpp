// Constants, integer parameters, inline table data and table-file names
// (InitializeConstants); the parameters that depend on them and the file names
// resolved into the resource directory (InitializeDependentParameters); and the
// tunable parameters, of which this model has none.
// The values are the generated model's parameters, carried over as they stand.
#include "model/GearboxModel.h"
#include "runtime/ResourceNames.h"
#include "runtime/StringAssign.h"

namespace gearbox {

namespace {

// Fills the model's variable arrays from constant tables, then derives the values and file names
// that depend on them. Real, integer and string data go through separate loops into the v, iv and
// s arrays that VariablesOf reaches, and each table row carries its own target index.
// InitializeConstants has to run before InitializeDependentParameters, because the second reads
// v[12], v[13] and string slots that the first pass supplies. File names then move along chains of
// copies, where a later row reads what an earlier row wrote. Each step runs its body inside
// RunFramed and hands back the status that RunFramed returns.
struct RealParameter {
    // Index into the real array v, not a position in the table. The rows can therefore stand in
    // any order, as 13 before 12 does, without changing where a value lands.
    std::int32_t variable;
    double value;
};

// Pairs an index with a value for the integer array iv. It is kept apart from the real pairs
// because v and iv are indexed separately: variable 6 here is iv[6] = 1, while variable 6 among
// the reals is v[6] = 1e-05.
struct IntegerParameter {
    // Since the index is stored with the value, a gap in the numbering needs no placeholder row:
    // the row for 264 is followed directly by the one for 266.
    std::int32_t variable;
    std::int32_t value;
};

// Fixed real parameters.
constexpr RealParameter RealConstants[] = {
    {.variable = 6, .value = 1e-05},
    {.variable = 13, .value = 1.0},
    {.variable = 12, .value = 0.0},
    {.variable = 9, .value = 1e-08},
    {.variable = 8, .value = 1e-12},
    {.variable = 10, .value = 0.001},
    {.variable = 11, .value = 1e-05},
    {.variable = 1174, .value = 0.0001},
};

// Real parameters that start at zero: the start-value parameters of the 59
// states, then further parameters.
constexpr std::int32_t ZeroParameters[75] = {
    17, 19, 22, 25, 27, 30, 426, 437, 456, 457, 459, 461,
    463, 465, 467, 469, 471, 473, 474, 511, 546, 547, 573, 608,
    609, 635, 670, 671, 697, 732, 733, 758, 793, 794, 820, 855,
    856, 882, 915, 916, 942, 977, 978, 988, 1005, 1020, 1036, 1038,
    1047, 1049, 1058, 1059, 1166, 1170, 1173, 1175, 1181, 1193, 1197, 12,
    525, 587, 649, 711, 772, 834, 895, 956, 1002, 1017, 1034, 1042,
    1044, 1053, 1055,
};

// Integer parameters, integer variables 0 to 268 but 265 (computed later).
constexpr IntegerParameter IntegerParameters[268] = {
    {0, 1}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1},
    {8, 1}, {9, 1}, {10, 1}, {11, 5}, {12, 1}, {13, 5}, {14, 1}, {15, 1},
    {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1},
    {24, 1}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {29, 1}, {30, 1}, {31, 1},
    {32, 1}, {33, 1}, {34, 1}, {35, 1}, {36, 1}, {37, 1}, {38, 1}, {39, 1},
    {40, 5}, {41, 3}, {42, 1}, {43, 1}, {44, 1}, {45, 1}, {46, 1}, {47, 1},
    {48, 1}, {49, 1}, {50, 1}, {51, 1}, {52, 1}, {53, 1}, {54, 1}, {55, 1},
    {56, 1}, {57, 1}, {58, 1}, {59, 1}, {60, 1}, {61, 1}, {62, 1}, {63, 1},
    {64, 1}, {65, 5}, {66, 1}, {67, 1}, {68, 1}, {69, 1}, {70, 0}, {71, 1},
    {72, 4}, {73, 1}, {74, 1}, {75, 5}, {76, 1}, {77, 1}, {78, 1}, {79, 1},
    {80, 1}, {81, 1}, {82, 5}, {83, 1}, {84, 1}, {85, 1}, {86, 1}, {87, 0},
    {88, 1}, {89, 4}, {90, 1}, {91, 1}, {92, 5}, {93, 1}, {94, 1}, {95, 1},
    {96, 1}, {97, 1}, {98, 1}, {99, 5}, {100, 1}, {101, 1}, {102, 1}, {103, 1},
    {104, 0}, {105, 1}, {106, 4}, {107, 1}, {108, 1}, {109, 5}, {110, 1}, {111, 1},
    {112, 1}, {113, 1}, {114, 1}, {115, 1}, {116, 5}, {117, 1}, {118, 1}, {119, 1},
    {120, 1}, {121, 0}, {122, 1}, {123, 4}, {124, 1}, {125, 1}, {126, 5}, {127, 1},
    {128, 1}, {129, 1}, {130, 1}, {131, 1}, {132, 1}, {133, 5}, {134, 1}, {135, 1},
    {136, 1}, {137, 1}, {138, 0}, {139, 1}, {140, 4}, {141, 1}, {142, 1}, {143, 5},
    {144, 1}, {145, 1}, {146, 1}, {147, 1}, {148, 1}, {149, 1}, {150, 5}, {151, 1},
    {152, 1}, {153, 1}, {154, 1}, {155, 0}, {156, 1}, {157, 4}, {158, 1}, {159, 1},
    {160, 5}, {161, 1}, {162, 1}, {163, 1}, {164, 1}, {165, 1}, {166, 1}, {167, 5},
    {168, 1}, {169, 1}, {170, 1}, {171, 1}, {172, 0}, {173, 1}, {174, 4}, {175, 1},
    {176, 1}, {177, 5}, {178, 1}, {179, 1}, {180, 1}, {181, 1}, {182, 1}, {183, 1},
    {184, 5}, {185, 1}, {186, 1}, {187, 1}, {188, 1}, {189, 0}, {190, 1}, {191, 4},
    {192, 1}, {193, 1}, {194, 5}, {195, 1}, {196, 1}, {197, 1}, {198, 1}, {199, 1},
    {200, 5}, {201, 1}, {202, 1}, {203, 1}, {204, 1}, {205, 0}, {206, 1}, {207, 1},
    {208, 1}, {209, 1}, {210, 5}, {211, 1}, {212, 1}, {213, 1}, {214, 1}, {215, 0},
    {216, 1}, {217, 1}, {218, 1}, {219, 1}, {220, 5}, {221, 1}, {222, 1}, {223, 1},
    {224, 1}, {225, 0}, {226, 1}, {227, 1}, {228, 1}, {229, 1}, {230, 1}, {231, 7},
    {232, 5}, {233, 20}, {234, 6}, {235, 5}, {236, 5}, {237, 1}, {238, 1}, {239, 1},
    {240, 1}, {241, 1}, {242, 1}, {243, 1}, {244, 1}, {245, 1}, {246, 1}, {247, 1},
    {248, 1}, {249, 1}, {250, 1}, {251, 1}, {252, 1}, {253, 1}, {254, 1}, {255, 1},
    {256, 1}, {257, 1}, {258, 1}, {259, 1}, {260, 1}, {261, 1}, {262, 1}, {263, 5},
    {264, 5}, {266, 1}, {267, 5}, {268, 1},
};

// The data of the 50 inline sign tables: ten reals each, rows (abscissa,
// ordinate), from v[1451]. Only the first has the band +-0.2.
constexpr std::int32_t InlineTableData = 1451;
// At ten reals for each table, 50 tables take 500 consecutive entries, v[1451] to v[1950]. That
// range lies above the highest index in the two real parameter lists, 1197, so the table data and
// the scalar parameters do not overwrite each other. A larger count extends the range upwards and
// needs room in v beyond 1950.
constexpr std::int32_t InlineTableCount = 50;

// Chooses how a resolved name reaches its slot. Tracked passes it through StringAssignTracked
// together with the workspace's string memory and the capacity array; Shared stores the resolver's
// pointer directly, with no assignment call and no use of sCap. In the table below, slots up to
// 238 are filled as Tracked and slots 245 to 364 as Shared.
enum class Copy : std::int32_t { Tracked, Shared };

// One step in the spread of a file name. Rows form chains: for G3.txt, slot 53 feeds 60, 60 feeds
// 65, 65 feeds 66, and 66 feeds the shared slots 255 to 259. A row that reads a slot filled by
// another row must come after it, or it would resolve whatever the slot held before.
struct FileNameCopy {
    // Index in s that is overwritten. Each target occurs in one row only, so no row undoes the
    // result of an earlier one.
    std::int32_t target;
    // Index in s that is read when the row is reached. It is either a starting name that no row
    // writes, such as 0, 53 or 241, or the tracked target of an earlier row. Shared slots are not
    // used as sources, so no chain continues beyond a shared copy.
    std::int32_t source;
    // Decides who provides the characters behind the target. A shared slot depends on the lifetime
    // of the memory the resolver returned, so changing a row's kind changes ownership and not just
    // the way of copying.
    Copy kind;
};

// String variable `target` receives the resolution of `source`, in this order;
// a shared copy points at the source's buffer.
constexpr FileNameCopy FileNameCopies[288] = {
    // CL1.txt
    {.target = 1, .source = 0, .kind = Copy::Tracked},
    {.target = 245, .source = 1, .kind = Copy::Shared},
    {.target = 246, .source = 1, .kind = Copy::Shared},
    {.target = 247, .source = 1, .kind = Copy::Shared},
    {.target = 248, .source = 1, .kind = Copy::Shared},
    {.target = 249, .source = 1, .kind = Copy::Shared},
    // CL2.txt
    {.target = 3, .source = 2, .kind = Copy::Tracked},
    {.target = 250, .source = 3, .kind = Copy::Shared},
    {.target = 251, .source = 3, .kind = Copy::Shared},
    {.target = 252, .source = 3, .kind = Copy::Shared},
    {.target = 253, .source = 3, .kind = Copy::Shared},
    {.target = 254, .source = 3, .kind = Copy::Shared},
    // A1.txt
    {.target = 5, .source = 4, .kind = Copy::Tracked},
    {.target = 6, .source = 4, .kind = Copy::Tracked},
    // A2.txt
    {.target = 8, .source = 7, .kind = Copy::Tracked},
    {.target = 9, .source = 7, .kind = Copy::Tracked},
    // N1.txt
    {.target = 11, .source = 10, .kind = Copy::Tracked},
    {.target = 12, .source = 10, .kind = Copy::Tracked},
    // N6.txt
    {.target = 14, .source = 13, .kind = Copy::Tracked},
    {.target = 15, .source = 13, .kind = Copy::Tracked},
    // N7.txt
    {.target = 17, .source = 16, .kind = Copy::Tracked},
    {.target = 18, .source = 16, .kind = Copy::Tracked},
    // N8.txt
    {.target = 20, .source = 19, .kind = Copy::Tracked},
    {.target = 21, .source = 19, .kind = Copy::Tracked},
    // N9.txt
    {.target = 23, .source = 22, .kind = Copy::Tracked},
    {.target = 24, .source = 22, .kind = Copy::Tracked},
    // T1.txt
    {.target = 26, .source = 25, .kind = Copy::Tracked},
    {.target = 27, .source = 25, .kind = Copy::Tracked},
    // T2.txt
    {.target = 29, .source = 28, .kind = Copy::Tracked},
    {.target = 30, .source = 28, .kind = Copy::Tracked},
    // T3.txt
    {.target = 32, .source = 31, .kind = Copy::Tracked},
    {.target = 33, .source = 31, .kind = Copy::Tracked},
    // T4.txt
    {.target = 35, .source = 34, .kind = Copy::Tracked},
    {.target = 36, .source = 34, .kind = Copy::Tracked},
    // T5.txt
    {.target = 38, .source = 37, .kind = Copy::Tracked},
    {.target = 39, .source = 37, .kind = Copy::Tracked},
    // T6.txt
    {.target = 41, .source = 40, .kind = Copy::Tracked},
    {.target = 42, .source = 40, .kind = Copy::Tracked},
    // SN1.txt
    {.target = 44, .source = 43, .kind = Copy::Tracked},
    {.target = 45, .source = 43, .kind = Copy::Tracked},
    // SN2.txt
    {.target = 47, .source = 46, .kind = Copy::Tracked},
    {.target = 48, .source = 46, .kind = Copy::Tracked},
    // SN3.txt
    {.target = 50, .source = 49, .kind = Copy::Tracked},
    {.target = 51, .source = 49, .kind = Copy::Tracked},
    // N13.txt
    {.target = 57, .source = 52, .kind = Copy::Tracked},
    {.target = 58, .source = 57, .kind = Copy::Tracked},
    {.target = 59, .source = 57, .kind = Copy::Tracked},
    // G3.txt
    {.target = 60, .source = 53, .kind = Copy::Tracked},
    // G3K.txt
    {.target = 61, .source = 54, .kind = Copy::Tracked},
    {.target = 62, .source = 61, .kind = Copy::Tracked},
    {.target = 63, .source = 61, .kind = Copy::Tracked},
    {.target = 64, .source = 61, .kind = Copy::Tracked},
    // G3.txt
    {.target = 65, .source = 60, .kind = Copy::Tracked},
    {.target = 66, .source = 65, .kind = Copy::Tracked},
    {.target = 255, .source = 66, .kind = Copy::Shared},
    {.target = 256, .source = 66, .kind = Copy::Shared},
    {.target = 257, .source = 66, .kind = Copy::Shared},
    {.target = 258, .source = 66, .kind = Copy::Shared},
    {.target = 259, .source = 66, .kind = Copy::Shared},
    // SG3.txt
    {.target = 67, .source = 55, .kind = Copy::Tracked},
    {.target = 68, .source = 67, .kind = Copy::Tracked},
    // S3.txt
    {.target = 69, .source = 56, .kind = Copy::Tracked},
    {.target = 70, .source = 69, .kind = Copy::Tracked},
    {.target = 260, .source = 70, .kind = Copy::Shared},
    {.target = 261, .source = 70, .kind = Copy::Shared},
    {.target = 262, .source = 70, .kind = Copy::Shared},
    {.target = 263, .source = 70, .kind = Copy::Shared},
    {.target = 264, .source = 70, .kind = Copy::Shared},
    // N3.txt
    {.target = 76, .source = 71, .kind = Copy::Tracked},
    {.target = 77, .source = 76, .kind = Copy::Tracked},
    {.target = 78, .source = 76, .kind = Copy::Tracked},
    // G6.txt
    {.target = 79, .source = 72, .kind = Copy::Tracked},
    // G6K.txt
    {.target = 80, .source = 73, .kind = Copy::Tracked},
    {.target = 81, .source = 80, .kind = Copy::Tracked},
    {.target = 82, .source = 80, .kind = Copy::Tracked},
    {.target = 83, .source = 80, .kind = Copy::Tracked},
    // G6.txt
    {.target = 84, .source = 79, .kind = Copy::Tracked},
    {.target = 85, .source = 84, .kind = Copy::Tracked},
    {.target = 265, .source = 85, .kind = Copy::Shared},
    {.target = 266, .source = 85, .kind = Copy::Shared},
    {.target = 267, .source = 85, .kind = Copy::Shared},
    {.target = 268, .source = 85, .kind = Copy::Shared},
    {.target = 269, .source = 85, .kind = Copy::Shared},
    // SG6.txt
    {.target = 86, .source = 74, .kind = Copy::Tracked},
    {.target = 87, .source = 86, .kind = Copy::Tracked},
    // S6.txt
    {.target = 88, .source = 75, .kind = Copy::Tracked},
    {.target = 89, .source = 88, .kind = Copy::Tracked},
    {.target = 270, .source = 89, .kind = Copy::Shared},
    {.target = 271, .source = 89, .kind = Copy::Shared},
    {.target = 272, .source = 89, .kind = Copy::Shared},
    {.target = 273, .source = 89, .kind = Copy::Shared},
    {.target = 274, .source = 89, .kind = Copy::Shared},
    // N10.txt
    {.target = 95, .source = 90, .kind = Copy::Tracked},
    {.target = 96, .source = 95, .kind = Copy::Tracked},
    {.target = 97, .source = 95, .kind = Copy::Tracked},
    // G2.txt
    {.target = 98, .source = 91, .kind = Copy::Tracked},
    // G2K.txt
    {.target = 99, .source = 92, .kind = Copy::Tracked},
    {.target = 100, .source = 99, .kind = Copy::Tracked},
    {.target = 101, .source = 99, .kind = Copy::Tracked},
    {.target = 102, .source = 99, .kind = Copy::Tracked},
    // G2.txt
    {.target = 103, .source = 98, .kind = Copy::Tracked},
    {.target = 104, .source = 103, .kind = Copy::Tracked},
    {.target = 275, .source = 104, .kind = Copy::Shared},
    {.target = 276, .source = 104, .kind = Copy::Shared},
    {.target = 277, .source = 104, .kind = Copy::Shared},
    {.target = 278, .source = 104, .kind = Copy::Shared},
    {.target = 279, .source = 104, .kind = Copy::Shared},
    // SG2.txt
    {.target = 105, .source = 93, .kind = Copy::Tracked},
    {.target = 106, .source = 105, .kind = Copy::Tracked},
    // S2.txt
    {.target = 107, .source = 94, .kind = Copy::Tracked},
    {.target = 108, .source = 107, .kind = Copy::Tracked},
    {.target = 280, .source = 108, .kind = Copy::Shared},
    {.target = 281, .source = 108, .kind = Copy::Shared},
    {.target = 282, .source = 108, .kind = Copy::Shared},
    {.target = 283, .source = 108, .kind = Copy::Shared},
    {.target = 284, .source = 108, .kind = Copy::Shared},
    // N4.txt
    {.target = 114, .source = 109, .kind = Copy::Tracked},
    {.target = 115, .source = 114, .kind = Copy::Tracked},
    {.target = 116, .source = 114, .kind = Copy::Tracked},
    // G5.txt
    {.target = 117, .source = 110, .kind = Copy::Tracked},
    // G5K.txt
    {.target = 118, .source = 111, .kind = Copy::Tracked},
    {.target = 119, .source = 118, .kind = Copy::Tracked},
    {.target = 120, .source = 118, .kind = Copy::Tracked},
    {.target = 121, .source = 118, .kind = Copy::Tracked},
    // G5.txt
    {.target = 122, .source = 117, .kind = Copy::Tracked},
    {.target = 123, .source = 122, .kind = Copy::Tracked},
    {.target = 285, .source = 123, .kind = Copy::Shared},
    {.target = 286, .source = 123, .kind = Copy::Shared},
    {.target = 287, .source = 123, .kind = Copy::Shared},
    {.target = 288, .source = 123, .kind = Copy::Shared},
    {.target = 289, .source = 123, .kind = Copy::Shared},
    // SG5.txt
    {.target = 124, .source = 112, .kind = Copy::Tracked},
    {.target = 125, .source = 124, .kind = Copy::Tracked},
    // S5.txt
    {.target = 126, .source = 113, .kind = Copy::Tracked},
    {.target = 127, .source = 126, .kind = Copy::Tracked},
    {.target = 290, .source = 127, .kind = Copy::Shared},
    {.target = 291, .source = 127, .kind = Copy::Shared},
    {.target = 292, .source = 127, .kind = Copy::Shared},
    {.target = 293, .source = 127, .kind = Copy::Shared},
    {.target = 294, .source = 127, .kind = Copy::Shared},
    // N12.txt
    {.target = 133, .source = 128, .kind = Copy::Tracked},
    {.target = 134, .source = 133, .kind = Copy::Tracked},
    {.target = 135, .source = 133, .kind = Copy::Tracked},
    // G1.txt
    {.target = 136, .source = 129, .kind = Copy::Tracked},
    // G1K.txt
    {.target = 137, .source = 130, .kind = Copy::Tracked},
    {.target = 138, .source = 137, .kind = Copy::Tracked},
    {.target = 139, .source = 137, .kind = Copy::Tracked},
    {.target = 140, .source = 137, .kind = Copy::Tracked},
    // G1.txt
    {.target = 141, .source = 136, .kind = Copy::Tracked},
    {.target = 142, .source = 141, .kind = Copy::Tracked},
    {.target = 295, .source = 142, .kind = Copy::Shared},
    {.target = 296, .source = 142, .kind = Copy::Shared},
    {.target = 297, .source = 142, .kind = Copy::Shared},
    {.target = 298, .source = 142, .kind = Copy::Shared},
    {.target = 299, .source = 142, .kind = Copy::Shared},
    // SG1.txt
    {.target = 143, .source = 131, .kind = Copy::Tracked},
    {.target = 144, .source = 143, .kind = Copy::Tracked},
    // S1.txt
    {.target = 145, .source = 132, .kind = Copy::Tracked},
    {.target = 146, .source = 145, .kind = Copy::Tracked},
    {.target = 300, .source = 146, .kind = Copy::Shared},
    {.target = 301, .source = 146, .kind = Copy::Shared},
    {.target = 302, .source = 146, .kind = Copy::Shared},
    {.target = 303, .source = 146, .kind = Copy::Shared},
    {.target = 304, .source = 146, .kind = Copy::Shared},
    // N2.txt
    {.target = 152, .source = 147, .kind = Copy::Tracked},
    {.target = 153, .source = 152, .kind = Copy::Tracked},
    {.target = 154, .source = 152, .kind = Copy::Tracked},
    // Grev.txt
    {.target = 155, .source = 148, .kind = Copy::Tracked},
    // GrevK.txt
    {.target = 156, .source = 149, .kind = Copy::Tracked},
    {.target = 157, .source = 156, .kind = Copy::Tracked},
    {.target = 158, .source = 156, .kind = Copy::Tracked},
    {.target = 159, .source = 156, .kind = Copy::Tracked},
    // Grev.txt
    {.target = 160, .source = 155, .kind = Copy::Tracked},
    {.target = 161, .source = 160, .kind = Copy::Tracked},
    {.target = 305, .source = 161, .kind = Copy::Shared},
    {.target = 306, .source = 161, .kind = Copy::Shared},
    {.target = 307, .source = 161, .kind = Copy::Shared},
    {.target = 308, .source = 161, .kind = Copy::Shared},
    {.target = 309, .source = 161, .kind = Copy::Shared},
    // SGrev.txt
    {.target = 162, .source = 150, .kind = Copy::Tracked},
    {.target = 163, .source = 162, .kind = Copy::Tracked},
    // Srev.txt
    {.target = 164, .source = 151, .kind = Copy::Tracked},
    {.target = 165, .source = 164, .kind = Copy::Tracked},
    {.target = 310, .source = 165, .kind = Copy::Shared},
    {.target = 311, .source = 165, .kind = Copy::Shared},
    {.target = 312, .source = 165, .kind = Copy::Shared},
    {.target = 313, .source = 165, .kind = Copy::Shared},
    {.target = 314, .source = 165, .kind = Copy::Shared},
    // N5.txt
    {.target = 171, .source = 166, .kind = Copy::Tracked},
    {.target = 172, .source = 171, .kind = Copy::Tracked},
    {.target = 173, .source = 171, .kind = Copy::Tracked},
    // G7.txt
    {.target = 174, .source = 167, .kind = Copy::Tracked},
    // G7K.txt
    {.target = 175, .source = 168, .kind = Copy::Tracked},
    {.target = 176, .source = 175, .kind = Copy::Tracked},
    {.target = 177, .source = 175, .kind = Copy::Tracked},
    {.target = 178, .source = 175, .kind = Copy::Tracked},
    // G7.txt
    {.target = 179, .source = 174, .kind = Copy::Tracked},
    {.target = 180, .source = 179, .kind = Copy::Tracked},
    {.target = 315, .source = 180, .kind = Copy::Shared},
    {.target = 316, .source = 180, .kind = Copy::Shared},
    {.target = 317, .source = 180, .kind = Copy::Shared},
    {.target = 318, .source = 180, .kind = Copy::Shared},
    {.target = 319, .source = 180, .kind = Copy::Shared},
    // SG7.txt
    {.target = 181, .source = 169, .kind = Copy::Tracked},
    {.target = 182, .source = 181, .kind = Copy::Tracked},
    // S7.txt
    {.target = 183, .source = 170, .kind = Copy::Tracked},
    {.target = 184, .source = 183, .kind = Copy::Tracked},
    {.target = 320, .source = 184, .kind = Copy::Shared},
    {.target = 321, .source = 184, .kind = Copy::Shared},
    {.target = 322, .source = 184, .kind = Copy::Shared},
    {.target = 323, .source = 184, .kind = Copy::Shared},
    {.target = 324, .source = 184, .kind = Copy::Shared},
    // N11.txt
    {.target = 190, .source = 185, .kind = Copy::Tracked},
    {.target = 191, .source = 190, .kind = Copy::Tracked},
    {.target = 192, .source = 190, .kind = Copy::Tracked},
    // G4.txt
    {.target = 193, .source = 186, .kind = Copy::Tracked},
    // G4K.txt
    {.target = 194, .source = 187, .kind = Copy::Tracked},
    {.target = 195, .source = 194, .kind = Copy::Tracked},
    {.target = 196, .source = 194, .kind = Copy::Tracked},
    {.target = 197, .source = 194, .kind = Copy::Tracked},
    // G4.txt
    {.target = 198, .source = 193, .kind = Copy::Tracked},
    {.target = 199, .source = 198, .kind = Copy::Tracked},
    {.target = 325, .source = 199, .kind = Copy::Shared},
    {.target = 326, .source = 199, .kind = Copy::Shared},
    {.target = 327, .source = 199, .kind = Copy::Shared},
    {.target = 328, .source = 199, .kind = Copy::Shared},
    {.target = 329, .source = 199, .kind = Copy::Shared},
    // SG4.txt
    {.target = 200, .source = 188, .kind = Copy::Tracked},
    {.target = 201, .source = 200, .kind = Copy::Tracked},
    // S4.txt
    {.target = 202, .source = 189, .kind = Copy::Tracked},
    {.target = 203, .source = 202, .kind = Copy::Tracked},
    {.target = 330, .source = 203, .kind = Copy::Shared},
    {.target = 331, .source = 203, .kind = Copy::Shared},
    {.target = 332, .source = 203, .kind = Copy::Shared},
    {.target = 333, .source = 203, .kind = Copy::Shared},
    {.target = 334, .source = 203, .kind = Copy::Shared},
    // G10K.txt
    {.target = 206, .source = 205, .kind = Copy::Tracked},
    {.target = 207, .source = 205, .kind = Copy::Tracked},
    {.target = 208, .source = 205, .kind = Copy::Tracked},
    // G10.txt
    {.target = 209, .source = 204, .kind = Copy::Tracked},
    {.target = 210, .source = 209, .kind = Copy::Tracked},
    {.target = 335, .source = 210, .kind = Copy::Shared},
    {.target = 336, .source = 210, .kind = Copy::Shared},
    {.target = 337, .source = 210, .kind = Copy::Shared},
    {.target = 338, .source = 210, .kind = Copy::Shared},
    {.target = 339, .source = 210, .kind = Copy::Shared},
    // G11K.txt
    {.target = 213, .source = 212, .kind = Copy::Tracked},
    {.target = 214, .source = 212, .kind = Copy::Tracked},
    {.target = 215, .source = 212, .kind = Copy::Tracked},
    // G11.txt
    {.target = 216, .source = 211, .kind = Copy::Tracked},
    {.target = 217, .source = 216, .kind = Copy::Tracked},
    {.target = 340, .source = 217, .kind = Copy::Shared},
    {.target = 341, .source = 217, .kind = Copy::Shared},
    {.target = 342, .source = 217, .kind = Copy::Shared},
    {.target = 343, .source = 217, .kind = Copy::Shared},
    {.target = 344, .source = 217, .kind = Copy::Shared},
    // G9K.txt
    {.target = 220, .source = 219, .kind = Copy::Tracked},
    {.target = 221, .source = 219, .kind = Copy::Tracked},
    {.target = 222, .source = 219, .kind = Copy::Tracked},
    // G9.txt
    {.target = 223, .source = 218, .kind = Copy::Tracked},
    {.target = 224, .source = 223, .kind = Copy::Tracked},
    {.target = 345, .source = 224, .kind = Copy::Shared},
    {.target = 346, .source = 224, .kind = Copy::Shared},
    {.target = 347, .source = 224, .kind = Copy::Shared},
    {.target = 348, .source = 224, .kind = Copy::Shared},
    {.target = 349, .source = 224, .kind = Copy::Shared},
    // OS.txt
    {.target = 226, .source = 225, .kind = Copy::Tracked},
    {.target = 228, .source = 227, .kind = Copy::Tracked},
    {.target = 230, .source = 229, .kind = Copy::Tracked},
    // SR.txt
    {.target = 232, .source = 231, .kind = Copy::Tracked},
    {.target = 234, .source = 233, .kind = Copy::Tracked},
    // DF1.txt
    {.target = 236, .source = 235, .kind = Copy::Tracked},
    // IP1.txt
    {.target = 238, .source = 237, .kind = Copy::Tracked},
    // Motor_LossMap.txt
    {.target = 350, .source = 241, .kind = Copy::Shared},
    {.target = 351, .source = 241, .kind = Copy::Shared},
    {.target = 352, .source = 241, .kind = Copy::Shared},
    {.target = 353, .source = 241, .kind = Copy::Shared},
    {.target = 354, .source = 241, .kind = Copy::Shared},
    // Inverter_LossMap.txt
    {.target = 355, .source = 242, .kind = Copy::Shared},
    {.target = 356, .source = 242, .kind = Copy::Shared},
    {.target = 357, .source = 242, .kind = Copy::Shared},
    {.target = 358, .source = 242, .kind = Copy::Shared},
    {.target = 359, .source = 242, .kind = Copy::Shared},
    // OP.txt
    {.target = 360, .source = 244, .kind = Copy::Shared},
    {.target = 361, .source = 244, .kind = Copy::Shared},
    {.target = 362, .source = 244, .kind = Copy::Shared},
    {.target = 363, .source = 244, .kind = Copy::Shared},
    {.target = 364, .source = 244, .kind = Copy::Shared},
};

}  // namespace

// Writes the values that depend on no other variable, so apart from one repeated index the loops
// are independent of each other. Nothing is read back from v, iv or s to compute a number here; a
// value that needs another parameter belongs in InitializeDependentParameters, which works on the
// finished results. The body returns nothing, so the status comes from RunFramed alone.
std::int32_t InitializeConstants(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::Masked, [&] {
        // The object is constant, but its members give access to the model's arrays, so the
        // assignments below change the model's data and not a local copy. The loops check no
        // index, which means that a row added to any table must fit the array it addresses.
        const ModelVariables m = VariablesOf(h, w);
        for (const RealParameter& p : RealConstants) m.v[p.variable] = p.value;
        // Zero is written explicitly, so the result does not depend on what v held before, for
        // example when the model is initialized again. Index 12 is also in the fixed real
        // parameters, with the value 0.0. Both writes agree, but this loop runs second, so a
        // nonzero value given to 12 in the first table would be lost unless 12 were taken out of
        // this list.
        for (std::int32_t k : ZeroParameters) m.v[k] = 0.0;
        // iv[265] has no row and keeps its previous content through this loop. Code that reads it
        // has to wait until it has been computed elsewhere.
        for (const IntegerParameter& p : IntegerParameters) m.iv[p.variable] = p.value;
        // Builds the tables in code from one pattern, since they differ only in the width of their
        // middle band. The table number b fixes both the band and the place in v, so changing the
        // numbering moves the wider band to another address.
        for (std::int32_t b = 0; b < InlineTableCount; ++b) {
            // The half-width of the transition around zero: 0.2 for table 0, which starts at
            // v[1451], and 0.1 for tables 1 to 49.
            const double band = b == 0 ? 0.2 : 0.1;
            // Five rows stored one after the other, each an abscissa followed by its ordinate. For
            // b = 0 they are (-1, 1), (-0.2, 1), (0, 0), (0.2, -1) and (1, -1), so the ordinate
            // has the opposite sign to the abscissa. The band must stay above 0 and below 1 to
            // keep the abscissas strictly increasing; at 0 or 1 two rows would share an abscissa.
            const double block[10] = {-1.0, 1.0, -band, 1.0, 0.0, 0.0, band, -1.0, 1.0, -1.0};
            // The tables lie back to back with a stride of 10. Table 1 starts at 1451 + 10 = 1461,
            // and the last element, with b = 49 and i = 9, goes to 1451 + 490 + 9 = 1950. The
            // stride, the size of the block and this loop's limit must change together, or tables
            // would overlap or leave gaps.
            for (std::int32_t i = 0; i < 10; ++i) m.v[InlineTableData + 10 * b + i] = block[i];
        }
        // Places the names as the table gives them, without resolving them; that happens in the
        // dependent step. The assignment receives the slot twice, once as an address and once as
        // the array with an index, so both must name the same element for the string and its entry
        // in sCap to stay matched.
        for (const TableFileName& name : TableFileNames)
            StringAssignTracked(&w->stringMemory, &m.s[name.stringVariable], name.resource, m.s, m.sCap,
                                name.stringVariable);
    });
}

// Recomputes its results from the current contents of v and s, so it must run again after a change
// to v[12], v[13] or a starting file name for the dependent values to follow. The two real results
// do not use the strings, and the strings do not use them, so these two parts could run in either
// order; the order within the file name table is what matters.
std::int32_t InitializeDependentParameters(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::Masked, [&] {
        const ModelVariables m = VariablesOf(h, w);
        // One tenth of the distance from v[12] to v[13]. With the constants set above this is (1.0
        // - 0.0) * 0.1 = 0.1. The result would be negative if v[12] were larger than v[13], as the
        // sign is not checked.
        m.v[7] = (m.v[13] - m.v[12]) * 0.1;
        // Takes the value as it is now, 0.0 with the constants above. The two entries are not
        // linked, so a later change to v[12] reaches v[14] only when this function runs again.
        m.v[14] = m.v[12];
        // Walks the table strictly from first to last, because rows depend on earlier ones. For
        // N13.txt, slot 57 is filled from 52 first, and only then do 58 and 59 read 57. Sorting
        // the rows by source or running them in parallel would need this dependency kept.
        for (const FileNameCopy& copy : FileNameCopies) {
            // The source is resolved anew for every row, even where several rows name the same
            // one: slots 245 to 249 cause five calls on s[1]. Along a chain the input is itself an
            // earlier result, so s[66] comes from the third resolution of the name that began in
            // s[53]. The returned pointer is used within the same pass of the loop, before the
            // next call to the resolver.
            const char* resolved = ResolveResourceUri(h->ownPartition, w, m.s[copy.source]);
            // Both branches end with s[target] set, but only the first goes through the tracked
            // assignment and sCap. The second stores the resolver's pointer itself, with the cast
            // needed because the slots hold non-const pointers. Its characters must not be changed
            // or released through the shared slot, and the slot is valid only while the memory
            // behind it is. Shared rows come after the row that fills their source, so they take
            // their pointer from the new name.
            if (copy.kind == Copy::Tracked)
                StringAssignTracked(&w->stringMemory, &m.s[copy.target], resolved, m.s, m.sCap, copy.target);
            else
                m.s[copy.target] = const_cast<char*>(resolved);
        }
    });
}

// Changes no variable, and leaves the workspace parameter unnamed because the body has no use for
// it. The empty body still passes through RunFramed in the same mode as the other two steps, so a
// caller gets its status in the same way from all three.
std::int32_t InitializeTunableParameters(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::Masked, [] {});
}

}  // namespace gearbox
