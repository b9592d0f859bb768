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

struct RealParameter {
    std::int32_t variable;
    double value;
};

struct IntegerParameter {
    std::int32_t variable;
    std::int32_t value;
};

// Fixed real parameters.
constexpr RealParameter RealConstants[] = {
    {6, 1e-05}, {13, 1.0}, {12, 0.0}, {9, 1e-08}, {8, 1e-12}, {10, 0.001}, {11, 1e-05}, {1174, 0.0001},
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
constexpr std::int32_t InlineTableCount = 50;

enum class Copy : std::int32_t { Tracked, Shared };

struct FileNameCopy {
    std::int32_t target;
    std::int32_t source;
    Copy kind;
};

// String variable `target` receives the resolution of `source`, in this order;
// a shared copy points at the source's buffer.
constexpr FileNameCopy FileNameCopies[288] = {
    // CL1.txt
    {1, 0, Copy::Tracked}, {245, 1, Copy::Shared}, {246, 1, Copy::Shared}, {247, 1, Copy::Shared},
    {248, 1, Copy::Shared}, {249, 1, Copy::Shared},
    // CL2.txt
    {3, 2, Copy::Tracked}, {250, 3, Copy::Shared}, {251, 3, Copy::Shared}, {252, 3, Copy::Shared},
    {253, 3, Copy::Shared}, {254, 3, Copy::Shared},
    // A1.txt
    {5, 4, Copy::Tracked}, {6, 4, Copy::Tracked},
    // A2.txt
    {8, 7, Copy::Tracked}, {9, 7, Copy::Tracked},
    // N1.txt
    {11, 10, Copy::Tracked}, {12, 10, Copy::Tracked},
    // N6.txt
    {14, 13, Copy::Tracked}, {15, 13, Copy::Tracked},
    // N7.txt
    {17, 16, Copy::Tracked}, {18, 16, Copy::Tracked},
    // N8.txt
    {20, 19, Copy::Tracked}, {21, 19, Copy::Tracked},
    // N9.txt
    {23, 22, Copy::Tracked}, {24, 22, Copy::Tracked},
    // T1.txt
    {26, 25, Copy::Tracked}, {27, 25, Copy::Tracked},
    // T2.txt
    {29, 28, Copy::Tracked}, {30, 28, Copy::Tracked},
    // T3.txt
    {32, 31, Copy::Tracked}, {33, 31, Copy::Tracked},
    // T4.txt
    {35, 34, Copy::Tracked}, {36, 34, Copy::Tracked},
    // T5.txt
    {38, 37, Copy::Tracked}, {39, 37, Copy::Tracked},
    // T6.txt
    {41, 40, Copy::Tracked}, {42, 40, Copy::Tracked},
    // SN1.txt
    {44, 43, Copy::Tracked}, {45, 43, Copy::Tracked},
    // SN2.txt
    {47, 46, Copy::Tracked}, {48, 46, Copy::Tracked},
    // SN3.txt
    {50, 49, Copy::Tracked}, {51, 49, Copy::Tracked},
    // N13.txt
    {57, 52, Copy::Tracked}, {58, 57, Copy::Tracked}, {59, 57, Copy::Tracked},
    // G3.txt
    {60, 53, Copy::Tracked},
    // G3K.txt
    {61, 54, Copy::Tracked}, {62, 61, Copy::Tracked}, {63, 61, Copy::Tracked}, {64, 61, Copy::Tracked},
    // G3.txt
    {65, 60, Copy::Tracked}, {66, 65, Copy::Tracked}, {255, 66, Copy::Shared}, {256, 66, Copy::Shared},
    {257, 66, Copy::Shared}, {258, 66, Copy::Shared}, {259, 66, Copy::Shared},
    // SG3.txt
    {67, 55, Copy::Tracked}, {68, 67, Copy::Tracked},
    // S3.txt
    {69, 56, Copy::Tracked}, {70, 69, Copy::Tracked}, {260, 70, Copy::Shared}, {261, 70, Copy::Shared},
    {262, 70, Copy::Shared}, {263, 70, Copy::Shared}, {264, 70, Copy::Shared},
    // N3.txt
    {76, 71, Copy::Tracked}, {77, 76, Copy::Tracked}, {78, 76, Copy::Tracked},
    // G6.txt
    {79, 72, Copy::Tracked},
    // G6K.txt
    {80, 73, Copy::Tracked}, {81, 80, Copy::Tracked}, {82, 80, Copy::Tracked}, {83, 80, Copy::Tracked},
    // G6.txt
    {84, 79, Copy::Tracked}, {85, 84, Copy::Tracked}, {265, 85, Copy::Shared}, {266, 85, Copy::Shared},
    {267, 85, Copy::Shared}, {268, 85, Copy::Shared}, {269, 85, Copy::Shared},
    // SG6.txt
    {86, 74, Copy::Tracked}, {87, 86, Copy::Tracked},
    // S6.txt
    {88, 75, Copy::Tracked}, {89, 88, Copy::Tracked}, {270, 89, Copy::Shared}, {271, 89, Copy::Shared},
    {272, 89, Copy::Shared}, {273, 89, Copy::Shared}, {274, 89, Copy::Shared},
    // N10.txt
    {95, 90, Copy::Tracked}, {96, 95, Copy::Tracked}, {97, 95, Copy::Tracked},
    // G2.txt
    {98, 91, Copy::Tracked},
    // G2K.txt
    {99, 92, Copy::Tracked}, {100, 99, Copy::Tracked}, {101, 99, Copy::Tracked}, {102, 99, Copy::Tracked},
    // G2.txt
    {103, 98, Copy::Tracked}, {104, 103, Copy::Tracked}, {275, 104, Copy::Shared}, {276, 104, Copy::Shared},
    {277, 104, Copy::Shared}, {278, 104, Copy::Shared}, {279, 104, Copy::Shared},
    // SG2.txt
    {105, 93, Copy::Tracked}, {106, 105, Copy::Tracked},
    // S2.txt
    {107, 94, Copy::Tracked}, {108, 107, Copy::Tracked}, {280, 108, Copy::Shared}, {281, 108, Copy::Shared},
    {282, 108, Copy::Shared}, {283, 108, Copy::Shared}, {284, 108, Copy::Shared},
    // N4.txt
    {114, 109, Copy::Tracked}, {115, 114, Copy::Tracked}, {116, 114, Copy::Tracked},
    // G5.txt
    {117, 110, Copy::Tracked},
    // G5K.txt
    {118, 111, Copy::Tracked}, {119, 118, Copy::Tracked}, {120, 118, Copy::Tracked}, {121, 118, Copy::Tracked},
    // G5.txt
    {122, 117, Copy::Tracked}, {123, 122, Copy::Tracked}, {285, 123, Copy::Shared}, {286, 123, Copy::Shared},
    {287, 123, Copy::Shared}, {288, 123, Copy::Shared}, {289, 123, Copy::Shared},
    // SG5.txt
    {124, 112, Copy::Tracked}, {125, 124, Copy::Tracked},
    // S5.txt
    {126, 113, Copy::Tracked}, {127, 126, Copy::Tracked}, {290, 127, Copy::Shared}, {291, 127, Copy::Shared},
    {292, 127, Copy::Shared}, {293, 127, Copy::Shared}, {294, 127, Copy::Shared},
    // N12.txt
    {133, 128, Copy::Tracked}, {134, 133, Copy::Tracked}, {135, 133, Copy::Tracked},
    // G1.txt
    {136, 129, Copy::Tracked},
    // G1K.txt
    {137, 130, Copy::Tracked}, {138, 137, Copy::Tracked}, {139, 137, Copy::Tracked}, {140, 137, Copy::Tracked},
    // G1.txt
    {141, 136, Copy::Tracked}, {142, 141, Copy::Tracked}, {295, 142, Copy::Shared}, {296, 142, Copy::Shared},
    {297, 142, Copy::Shared}, {298, 142, Copy::Shared}, {299, 142, Copy::Shared},
    // SG1.txt
    {143, 131, Copy::Tracked}, {144, 143, Copy::Tracked},
    // S1.txt
    {145, 132, Copy::Tracked}, {146, 145, Copy::Tracked}, {300, 146, Copy::Shared}, {301, 146, Copy::Shared},
    {302, 146, Copy::Shared}, {303, 146, Copy::Shared}, {304, 146, Copy::Shared},
    // N2.txt
    {152, 147, Copy::Tracked}, {153, 152, Copy::Tracked}, {154, 152, Copy::Tracked},
    // Grev.txt
    {155, 148, Copy::Tracked},
    // GrevK.txt
    {156, 149, Copy::Tracked}, {157, 156, Copy::Tracked}, {158, 156, Copy::Tracked}, {159, 156, Copy::Tracked},
    // Grev.txt
    {160, 155, Copy::Tracked}, {161, 160, Copy::Tracked}, {305, 161, Copy::Shared}, {306, 161, Copy::Shared},
    {307, 161, Copy::Shared}, {308, 161, Copy::Shared}, {309, 161, Copy::Shared},
    // SGrev.txt
    {162, 150, Copy::Tracked}, {163, 162, Copy::Tracked},
    // Srev.txt
    {164, 151, Copy::Tracked}, {165, 164, Copy::Tracked}, {310, 165, Copy::Shared}, {311, 165, Copy::Shared},
    {312, 165, Copy::Shared}, {313, 165, Copy::Shared}, {314, 165, Copy::Shared},
    // N5.txt
    {171, 166, Copy::Tracked}, {172, 171, Copy::Tracked}, {173, 171, Copy::Tracked},
    // G7.txt
    {174, 167, Copy::Tracked},
    // G7K.txt
    {175, 168, Copy::Tracked}, {176, 175, Copy::Tracked}, {177, 175, Copy::Tracked}, {178, 175, Copy::Tracked},
    // G7.txt
    {179, 174, Copy::Tracked}, {180, 179, Copy::Tracked}, {315, 180, Copy::Shared}, {316, 180, Copy::Shared},
    {317, 180, Copy::Shared}, {318, 180, Copy::Shared}, {319, 180, Copy::Shared},
    // SG7.txt
    {181, 169, Copy::Tracked}, {182, 181, Copy::Tracked},
    // S7.txt
    {183, 170, Copy::Tracked}, {184, 183, Copy::Tracked}, {320, 184, Copy::Shared}, {321, 184, Copy::Shared},
    {322, 184, Copy::Shared}, {323, 184, Copy::Shared}, {324, 184, Copy::Shared},
    // N11.txt
    {190, 185, Copy::Tracked}, {191, 190, Copy::Tracked}, {192, 190, Copy::Tracked},
    // G4.txt
    {193, 186, Copy::Tracked},
    // G4K.txt
    {194, 187, Copy::Tracked}, {195, 194, Copy::Tracked}, {196, 194, Copy::Tracked}, {197, 194, Copy::Tracked},
    // G4.txt
    {198, 193, Copy::Tracked}, {199, 198, Copy::Tracked}, {325, 199, Copy::Shared}, {326, 199, Copy::Shared},
    {327, 199, Copy::Shared}, {328, 199, Copy::Shared}, {329, 199, Copy::Shared},
    // SG4.txt
    {200, 188, Copy::Tracked}, {201, 200, Copy::Tracked},
    // S4.txt
    {202, 189, Copy::Tracked}, {203, 202, Copy::Tracked}, {330, 203, Copy::Shared}, {331, 203, Copy::Shared},
    {332, 203, Copy::Shared}, {333, 203, Copy::Shared}, {334, 203, Copy::Shared},
    // G10K.txt
    {206, 205, Copy::Tracked}, {207, 205, Copy::Tracked}, {208, 205, Copy::Tracked},
    // G10.txt
    {209, 204, Copy::Tracked}, {210, 209, Copy::Tracked}, {335, 210, Copy::Shared}, {336, 210, Copy::Shared},
    {337, 210, Copy::Shared}, {338, 210, Copy::Shared}, {339, 210, Copy::Shared},
    // G11K.txt
    {213, 212, Copy::Tracked}, {214, 212, Copy::Tracked}, {215, 212, Copy::Tracked},
    // G11.txt
    {216, 211, Copy::Tracked}, {217, 216, Copy::Tracked}, {340, 217, Copy::Shared}, {341, 217, Copy::Shared},
    {342, 217, Copy::Shared}, {343, 217, Copy::Shared}, {344, 217, Copy::Shared},
    // G9K.txt
    {220, 219, Copy::Tracked}, {221, 219, Copy::Tracked}, {222, 219, Copy::Tracked},
    // G9.txt
    {223, 218, Copy::Tracked}, {224, 223, Copy::Tracked}, {345, 224, Copy::Shared}, {346, 224, Copy::Shared},
    {347, 224, Copy::Shared}, {348, 224, Copy::Shared}, {349, 224, Copy::Shared},
    // OS.txt
    {226, 225, Copy::Tracked}, {228, 227, Copy::Tracked}, {230, 229, Copy::Tracked},
    // SR.txt
    {232, 231, Copy::Tracked}, {234, 233, Copy::Tracked},
    // DF1.txt
    {236, 235, Copy::Tracked},
    // IP1.txt
    {238, 237, Copy::Tracked},
    // Motor_LossMap.txt
    {350, 241, Copy::Shared}, {351, 241, Copy::Shared}, {352, 241, Copy::Shared}, {353, 241, Copy::Shared},
    {354, 241, Copy::Shared},
    // Inverter_LossMap.txt
    {355, 242, Copy::Shared}, {356, 242, Copy::Shared}, {357, 242, Copy::Shared}, {358, 242, Copy::Shared},
    {359, 242, Copy::Shared},
    // OP.txt
    {360, 244, Copy::Shared}, {361, 244, Copy::Shared}, {362, 244, Copy::Shared}, {363, 244, Copy::Shared},
    {364, 244, Copy::Shared},
};

}  // namespace

std::int32_t InitializeConstants(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::Masked, [&] {
        const ModelVariables m = VariablesOf(h, w);
        for (const RealParameter& p : RealConstants) m.v[p.variable] = p.value;
        for (std::int32_t k : ZeroParameters) m.v[k] = 0.0;
        for (const IntegerParameter& p : IntegerParameters) m.iv[p.variable] = p.value;
        for (std::int32_t b = 0; b < InlineTableCount; ++b) {
            const double band = b == 0 ? 0.2 : 0.1;
            const double block[10] = {-1.0, 1.0, -band, 1.0, 0.0, 0.0, band, -1.0, 1.0, -1.0};
            for (std::int32_t i = 0; i < 10; ++i) m.v[InlineTableData + 10 * b + i] = block[i];
        }
        for (const TableFileName& name : TableFileNames)
            StringAssignTracked(&w->stringMemory, &m.s[name.stringVariable], name.resource, m.s, m.sCap,
                                name.stringVariable);
    });
}

std::int32_t InitializeDependentParameters(PartitionHandle* h, ModelWorkspace* w) {
    return RunFramed(h, FrameMode::Masked, [&] {
        const ModelVariables m = VariablesOf(h, w);
        m.v[7] = (m.v[13] - m.v[12]) * 0.1;
        m.v[14] = m.v[12];
        for (const FileNameCopy& copy : FileNameCopies) {
            const char* resolved = ResolveResourceUri(h->ownPartition, w, m.s[copy.source]);
            if (copy.kind == Copy::Tracked)
                StringAssignTracked(&w->stringMemory, &m.s[copy.target], resolved, m.s, m.sCap, copy.target);
            else
                m.s[copy.target] = const_cast<char*>(resolved);
        }
    });
}

std::int32_t InitializeTunableParameters(PartitionHandle* h, ModelWorkspace*) {
    return RunFramed(h, FrameMode::Masked, [] {});
}

}  // namespace gearbox
