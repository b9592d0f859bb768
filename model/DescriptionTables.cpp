// Description tables of the gearbox model: zero crossings, state descriptors,
// array variables, inputs, outputs, state names and the Jacobian pattern.
// The rows are the generated model's model description, carried over as they stand.
#include "model/ModelData.h"

namespace gearbox {

// Each row's index is its own position and also the crossing number the derivative pass hands to
// Cross, Skip, Sign and LimiterCrossings, so rows cannot be moved or inserted without renumbering
// there. Limiters take two rows, upper bound first: 47 and 48 hold tau_clutch_cap[2]>500 and <0,
// which the pass evaluates on u[3], while 49 and 50 do the same for tau_clutch_cap[1] on u[2].
// Rows 3 to 46 are four for each of eleven gear losses, and only these carry eventFlag 1. The
// thresholds in relationText are plain text; the code compares against its own constants, so
// change both together.
const ZeroCrossingDescriptor ZeroCrossingTable[ZeroCrossingCount] = {
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.Stirring3DCL1.combiTable3D._zf", .index = 0, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.Stirring3DCL1.combiTable3D", .relationKind = RelationLess,
        .eventFlag = 0, .relationText = "nu_oil_m2ps<8.4999999999999999e-06"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.Stirring3DCL1.combiTable3D._zf_60", .index = 1, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.Stirring3DCL1.combiTable3D",
        .relationKind = RelationGreaterEqual, .eventFlag = 0, .relationText = "nu_oil_m2ps>=7.8100000000000001e-05"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.Stirring3DCL1.combiTable3D._zf_61", .index = 2, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.Stirring3DCL1.combiTable3D", .relationKind = RelationLess,
        .eventFlag = 0, .relationText = "nu_oil_m2ps<8.4999999999999999e-06"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 3, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter1._zf_62",
        .index = 4, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 5, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter2._zf_63",
        .index = 6, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 7, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter1._zf_64",
        .index = 8, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 9, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter2._zf_65",
        .index = 10, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 11, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter1._zf_66",
        .index = 12, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 13, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter2._zf_67",
        .index = 14, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 15, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter1._zf_68",
        .index = 16, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 17, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter2._zf_69",
        .index = 18, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 19, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter1._zf_70",
        .index = 20, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 21, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter2._zf_71",
        .index = 22, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 23, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter1._zf_72",
        .index = 24, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 25, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter2._zf_73",
        .index = 26, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 27, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter1._zf_74",
        .index = 28, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 29, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter2._zf_75",
        .index = 30, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter1._zf",
        .index = 31, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter1._zf_76",
        .index = 32, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter2._zf",
        .index = 33, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter2._zf_77",
        .index = 34, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter1._zf", .index = 35, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter1._zf_78", .index = 36, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter2._zf", .index = 37, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter2._zf_79", .index = 38, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter1._zf", .index = 39, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter1._zf_80", .index = 40, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter2._zf", .index = 41, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter2._zf_81", .index = 42, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter1._zf", .index = 43, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter1",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter1.simplifiedExpr>10000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter1._zf_82", .index = 44, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter1",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter1.simplifiedExpr<9.9999999999999995e-07"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter2._zf", .index = 45, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter2",
        .relationKind = RelationGreater, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter2.simplifiedExpr>1000"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter2._zf_83", .index = 46, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter2",
        .relationKind = RelationLess, .eventFlag = 1,
        .relationText = "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.limiter2.simplifiedExpr<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.limiter1._zf", .index = 47, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.limiter1", .relationKind = RelationGreater, .eventFlag = 0,
        .relationText = "tau_clutch_cap[2]>500"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.limiter1._zf_84", .index = 48, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.limiter1", .relationKind = RelationLess, .eventFlag = 0,
        .relationText = "tau_clutch_cap[2]<0"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.limiter2._zf", .index = 49, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.limiter2", .relationKind = RelationGreater, .eventFlag = 0,
        .relationText = "tau_clutch_cap[1]>500"},
    {.name = "_gearboxPlant.dct_ds.dCT_PNT.limiter2._zf_85", .index = 50, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.dCT_PNT.limiter2", .relationKind = RelationLess, .eventFlag = 0,
        .relationText = "tau_clutch_cap[1]<0"},
    {.name = "_gearboxPlant.dct_ds.motorGenerator.greaterEqual._zf", .index = 51, .zero = 0,
        .componentPath = "gearboxPlant.dct_ds.motorGenerator.greaterEqual", .relationKind = RelationGreaterEqual,
        .eventFlag = 0, .relationText = "Tm_tgt>=0"},
};

// Sorted by state name: state, start value, min, max, flag parameter, -1,
// state variable, min/max exactness, tolerance, -1, -1.
const StateDescriptor StateDescriptorTable[StateCount] = {
    {.entries = {6, 17, -1, -1, 3, -1, -1, -1, -1, -1, -1, -1}},  // Flywheel.inertia_FlyWheel.phi
    {.entries = {0, 19, -1, -1, 4, -1, -1, -1, -1, -1, -1, -1}},  // Flywheel.inertia_FlyWheel.w
    {.entries = {7, 22, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1}},  // actuator.firstOrder1.y
    {.entries = {8, 25, -1, -1, 6, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.RotorInertia.inertia_FlyWheel.phi
    {.entries = {1, 27, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.RotorInertia.inertia_FlyWheel.w
    {.entries = {9, 30, -1, -1, 9, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.clutchSig.firstOrder1.y
    {.entries = {10, 426, -1, -1, 36, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.clutch1.firstOrder2.y
    {.entries = {11, 437, -1, -1, 37, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.clutch2.firstOrder2.y
    {.entries = {12, 456, -1, -1, 50, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.derivative.x
    {.entries = {13, 457, -1, -1, 51, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.derivative1.x
    {.entries = {14, 459, -1, -1, 52, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder1.y
    {.entries = {15, 461, -1, -1, 53, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder2.y
    {.entries = {16, 463, -1, -1, 54, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder3.y
    {.entries = {17, 465, -1, -1, 55, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder4.y
    {.entries = {18, 467, -1, -1, 56, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder5.y
    {.entries = {19, 469, -1, -1, 57, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder6.y
    {.entries = {20, 471, -1, -1, 58, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder7.y
    {.entries = {21, 473, -1, -1, 59, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder8.y
    {.entries = {22, 474, -1, -1, 60, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.firstOrder_p_line_Pa.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {23, 511, -1, -1, 66, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {24, 546, -1, -1, 76, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.synchronizer1.firstOrder1.y
    {.entries = {25, 547, -1, -1, 77, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.synchronizer1.firstOrder2.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {26, 573, -1, -1, 83, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {27, 608, -1, -1, 93, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.synchronizer1.firstOrder1.y
    {.entries = {28, 609, -1, -1, 94, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.synchronizer1.firstOrder2.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {29, 635, -1, -1, 100, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {30, 670, -1, -1, 110, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.synchronizer1.firstOrder1.y
    {.entries = {31, 671, -1, -1, 111, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.synchronizer1.firstOrder2.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {32, 697, -1, -1, 117, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {33, 732, -1, -1, 127, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.synchronizer1.firstOrder1.y
    {.entries = {34, 733, -1, -1, 128, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.synchronizer1.firstOrder2.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {35, 758, -1, -1, 134, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {36, 793, -1, -1, 144, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.synchronizer1.firstOrder1.y
    {.entries = {37, 794, -1, -1, 145, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.synchronizer1.firstOrder2.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {38, 820, -1, -1, 151, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {39, 855, -1, -1, 161, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.synchronizer1.firstOrder1.y
    {.entries = {40, 856, -1, -1, 162, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.synchronizer1.firstOrder2.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {41, 882, -1, -1, 168, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {42, 915, -1, -1, 178, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.synchronizer1.firstOrder1.y
    {.entries = {43, 916, -1, -1, 179, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.synchronizer1.firstOrder2.y
    // dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.firstOrder1.y
    {.entries = {44, 942, -1, -1, 185, -1, -1, -1, -1, -1, -1, -1}},
    {.entries = {45, 977, -1, -1, 195, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.synchronizer1.firstOrder1.y
    {.entries = {46, 978, -1, -1, 196, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.synchronizer1.firstOrder2.y
    {.entries = {47, 988, -1, -1, 201, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.firstOrder1.y
    {.entries = {48, 1005, -1, -1, 211, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.firstOrder1.y
    {.entries = {49, 1020, -1, -1, 221, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.firstOrder1.y
    {.entries = {50, 1036, -1, -1, 227, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.inertia_eve.phi
    {.entries = {2, 1038, -1, -1, 228, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.inertia_eve.w
    {.entries = {51, 1047, -1, -1, 229, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.inertia_odd.phi
    {.entries = {3, 1049, -1, -1, 230, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.inertia_odd.w
    {.entries = {52, 1058, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.integrator1.y
    {.entries = {53, 1059, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.dCT_PNT.integrator2.y
    {.entries = {54, 1166, -1, -1, 260, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.driveShaft.derivative.x
    {.entries = {55, 1170, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.driveShaft.integrator1.y
    {.entries = {56, 1173, -1, -1, 261, -1, 1174, -1, -1, -1, -1, -1}},  // dct_ds.driveShaft.springDamperDS.phi_rel
    {.entries = {4, 1175, -1, -1, 262, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.driveShaft.springDamperDS.w_rel
    {.entries = {5, 1181, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},  // dct_ds.motorGenerator.firstOrder.y
    {.entries = {57, 1193, -1, -1, 266, -1, -1, -1, -1, -1, -1, -1}},  // eOP.firstOrder1.y
    {.entries = {58, 1197, -1, -1, 268, -1, -1, -1, -1, -1, -1, -1}},  // oilPump.firstOrder1.y
};

// value type: 1 integer, 2 real
const ArrayDescriptor ArrayDescriptorTable[ArrayVariableCount] = {
    {.nDims = 2, .count = 0, .valueType = 2},  // A[0]
    {.nDims = 1, .count = 1, .valueType = 1},  // A[1]
    {.nDims = 1, .count = 3, .valueType = 2},  // A[2]
    {.nDims = 2, .count = 10, .valueType = 2},  // A[3]
    {.nDims = 2, .count = 10, .valueType = 2},  // A[4]
    {.nDims = 1, .count = 3, .valueType = 2},  // A[5]
    {.nDims = 1, .count = 3, .valueType = 2},  // A[6]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[7]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[8]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[9]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[10]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[11]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[12]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[13]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[14]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[15]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[16]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[17]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[18]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[19]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[20]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[21]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[22]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[23]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[24]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[25]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[26]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[27]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[28]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[29]
    {.nDims = 1, .count = 5, .valueType = 1},  // A[30]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[31]
    {.nDims = 1, .count = 5, .valueType = 2},  // A[32]
    {.nDims = 1, .count = 3, .valueType = 2},  // A[33]
    {.nDims = 1, .count = 3, .valueType = 2},  // A[34]
    {.nDims = 1, .count = 3, .valueType = 2},  // A[35]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[36]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[37]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[38]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[39]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[40]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[41]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[42]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[43]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[44]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[45]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[46]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[47]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[48]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[49]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[50]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[51]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[52]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[53]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[54]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[55]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[56]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[57]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[58]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[59]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[60]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[61]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[62]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[63]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[64]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[65]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[66]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[67]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[68]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[69]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[70]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[71]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[72]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[73]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[74]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[75]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[76]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[77]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[78]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[79]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[80]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[81]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[82]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[83]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[84]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[85]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[86]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[87]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[88]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[89]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[90]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[91]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[92]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[93]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[94]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[95]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[96]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[97]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[98]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[99]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[100]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[101]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[102]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[103]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[104]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[105]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[106]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[107]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[108]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[109]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[110]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[111]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[112]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[113]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[114]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[115]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[116]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[117]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[118]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[119]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[120]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[121]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[122]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[123]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[124]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[125]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[126]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[127]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[128]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[129]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[130]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[131]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[132]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[133]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[134]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[135]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[136]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[137]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[138]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[139]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[140]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[141]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[142]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[143]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[144]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[145]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[146]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[147]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[148]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[149]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[150]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[151]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[152]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[153]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[154]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[155]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[156]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[157]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[158]
    {.nDims = 1, .count = 2, .valueType = 2},  // A[159]
};

// Array outputs are flattened to one row per element and named with one-based subscripts, so
// w_synchro_dif_radps[n] sits at index n + 1: element 1 at index 2, element 10 at index 11. Each
// index equals the row's position and must stay so when a row is added. The array size is fixed by
// RealOutputCount: a surplus row fails to compile, but a forgotten one is silently zero-filled,
// leaving null name pointers and index 0 at the end. The designated initialisers must also keep
// the order in which the struct declares its fields.
const OutputDescriptor OutputDescriptorTable[RealOutputCount] = {
    {.name = "w_gearbox_input_radps", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 0},
    {.name = "w_gearbox_output_radps", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 1},
    {.name = "w_synchro_dif_radps[1]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 2},
    {.name = "w_synchro_dif_radps[2]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 3},
    {.name = "w_synchro_dif_radps[3]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 4},
    {.name = "w_synchro_dif_radps[4]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 5},
    {.name = "w_synchro_dif_radps[5]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 6},
    {.name = "w_synchro_dif_radps[6]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 7},
    {.name = "w_synchro_dif_radps[7]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 8},
    {.name = "w_synchro_dif_radps[8]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 9},
    {.name = "w_synchro_dif_radps[9]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 10},
    {.name = "w_synchro_dif_radps[10]", .description = "'output Real' as connector", .unit = "-", .text = "",
        .kind = 1, .index = 11},
    {.name = "w_ENG_PNT_radps", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1,
        .index = 12},
    {.name = "tau_DS_PNT_out_Nm", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1,
        .index = 13},
    {.name = "Qf_SD_PNT_W", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1,
        .index = 14},
    {.name = "Qf_GB_PNT_W", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1,
        .index = 15},
    {.name = "Qf_HYD_W", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1,
        .index = 16},
    {.name = "w_starting_device_input_radps", .description = "'output Real' as connector", .unit = "-",
        .text = "", .kind = 1, .index = 17},
    {.name = "Im", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1, .index = 18},
    {.name = "mg_loss", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1,
        .index = 19},
    {.name = "inv_loss", .description = "'output Real' as connector", .unit = "-", .text = "", .kind = 1,
        .index = 20},
};

// The index is the subscript the derivative pass uses on u, so this order is a contract with that
// code: row 14 is the drive-shaft speed read as u[14], and row 15 is ToutOil, read as u[15] with
// 273.15 subtracted. Elements of array inputs have scalar 0 and stand-alone inputs have 1.
// One-based names map by a fixed offset: tau_clutch_cap[n] is u[n + 1] and f_synchro_n[n] is u[n +
// 3]. For example, tau_clutch_cap[2] is u[3], which is limited through crossings 47 and 48 into
// v[1060]. Swapping rows would relabel signals without any compile error.
const InputDescriptor InputDescriptorTable[RealInputCount] = {
    {.name = "Tm_tgt", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0, .scalar = 1,
        .text = "", .zeroWord = 0, .oneWord = 1, .index = 0},
    {.name = "Tc_K0", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0, .scalar = 1,
        .text = "", .zeroWord = 0, .oneWord = 1, .index = 1},
    {.name = "tau_clutch_cap[1]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 2},
    {.name = "tau_clutch_cap[2]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 3},
    {.name = "f_synchro_n[1]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 4},
    {.name = "f_synchro_n[2]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 5},
    {.name = "f_synchro_n[3]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 6},
    {.name = "f_synchro_n[4]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 7},
    {.name = "f_synchro_n[5]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 8},
    {.name = "f_synchro_n[6]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 9},
    {.name = "f_synchro_n[7]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 10},
    {.name = "f_synchro_n[8]", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 0, .text = "", .zeroWord = 0, .oneWord = 1, .index = 11},
    {.name = "nu_oil_m2ps", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 1, .text = "", .zeroWord = 0, .oneWord = 1, .index = 12},
    {.name = "trq_FW_PNT_in_Nm", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 1, .text = "", .zeroWord = 0, .oneWord = 1, .index = 13},
    {.name = "w_DS_PNT_out_radps", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 1, .text = "", .zeroWord = 0, .oneWord = 1, .index = 14},
    {.name = "ToutOil", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0, .scalar = 1,
        .text = "", .zeroWord = 0, .oneWord = 1, .index = 15},
    {.name = "p_line_Pa", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0, .scalar = 1,
        .text = "", .zeroWord = 0, .oneWord = 1, .index = 16},
    {.name = "I_actuator_A", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 1, .text = "", .zeroWord = 0, .oneWord = 1, .index = 17},
    {.name = "I_EOP_A", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0, .scalar = 1,
        .text = "", .zeroWord = 0, .oneWord = 1, .index = 18},
    {.name = "V_BT_PNT_Lo_V", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0,
        .scalar = 1, .text = "", .zeroWord = 0, .oneWord = 1, .index = 19},
    {.name = "Vm", .description = "'input Real' as connector", .reserved = nullptr, .zero = 0, .scalar = 1,
        .text = "", .zeroWord = 0, .oneWord = 1, .index = 20},
};

// Position is the state number, as the x[...] notes show. The first six are the four inertia and
// shaft speeds that other states integrate, the rotor speed among them, and the motor torque lag;
// from x[6] on the names run in sorted order. This is not the row order of StateDescriptorTable,
// which is sorted throughout and gives the state number in its first entry: its row 1 is the
// flywheel speed, state 0. SetStateNames hands these pointers to the runtime with the const cast
// away, so the texts must stay literals that live for the whole program and are not written to.
const char* const StateNames[StateCount] = {
    "gearboxPlant.Flywheel.inertia_FlyWheel.w",  // x[0]
    "gearboxPlant.dct_ds.RotorInertia.inertia_FlyWheel.w",  // x[1]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_eve.w",  // x[2]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_odd.w",  // x[3]
    "gearboxPlant.dct_ds.driveShaft.springDamperDS.w_rel",  // x[4]
    "gearboxPlant.dct_ds.motorGenerator.firstOrder.y",  // x[5]
    "gearboxPlant.Flywheel.inertia_FlyWheel.phi",  // x[6]
    "gearboxPlant.actuator.firstOrder1.y",  // x[7]
    "gearboxPlant.dct_ds.RotorInertia.inertia_FlyWheel.phi",  // x[8]
    "gearboxPlant.dct_ds.clutchSig.firstOrder1.y",  // x[9]
    "gearboxPlant.dct_ds.dCT_PNT.clutch1.firstOrder2.y",  // x[10]
    "gearboxPlant.dct_ds.dCT_PNT.clutch2.firstOrder2.y",  // x[11]
    "gearboxPlant.dct_ds.dCT_PNT.derivative.x",  // x[12]
    "gearboxPlant.dct_ds.dCT_PNT.derivative1.x",  // x[13]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder1.y",  // x[14]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder2.y",  // x[15]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder3.y",  // x[16]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder4.y",  // x[17]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder5.y",  // x[18]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder6.y",  // x[19]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder7.y",  // x[20]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder8.y",  // x[21]
    "gearboxPlant.dct_ds.dCT_PNT.firstOrder_p_line_Pa.y",  // x[22]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[23]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.synchronizer1.firstOrder1.y",  // x[24]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.synchronizer1.firstOrder2.y",  // x[25]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[26]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.synchronizer1.firstOrder1.y",  // x[27]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.synchronizer1.firstOrder2.y",  // x[28]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[29]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.synchronizer1.firstOrder1.y",  // x[30]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.synchronizer1.firstOrder2.y",  // x[31]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[32]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.synchronizer1.firstOrder1.y",  // x[33]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.synchronizer1.firstOrder2.y",  // x[34]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[35]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.synchronizer1.firstOrder1.y",  // x[36]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.synchronizer1.firstOrder2.y",  // x[37]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[38]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.synchronizer1.firstOrder1.y",  // x[39]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.synchronizer1.firstOrder2.y",  // x[40]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[41]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.synchronizer1.firstOrder1.y",  // x[42]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.synchronizer1.firstOrder2.y",  // x[43]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.firstOrder1.y",  // x[44]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.synchronizer1.firstOrder1.y",  // x[45]
    "gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.synchronizer1.firstOrder2.y",  // x[46]
    "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.firstOrder1.y",  // x[47]
    "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.firstOrder1.y",  // x[48]
    "gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.firstOrder1.y",  // x[49]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_eve.phi",  // x[50]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_odd.phi",  // x[51]
    "gearboxPlant.dct_ds.dCT_PNT.integrator1.y",  // x[52]
    "gearboxPlant.dct_ds.dCT_PNT.integrator2.y",  // x[53]
    "gearboxPlant.dct_ds.driveShaft.derivative.x",  // x[54]
    "gearboxPlant.dct_ds.driveShaft.integrator1.y",  // x[55]
    "gearboxPlant.dct_ds.driveShaft.springDamperDS.phi_rel",  // x[56]
    "gearboxPlant.eOP.firstOrder1.y",  // x[57]
    "gearboxPlant.oilPump.firstOrder1.y",  // x[58]
};

// Entry i names the derivative of StateNames[i], and SetStateNames fills both lists in one loop,
// so the two must change together. Where the derivative is itself a model variable, that
// variable's name is used instead of der(...). The angle states 6, 8, 50, 51 and 56 therefore
// carry the names of speed states 0, 1, 2, 3 and 4, which agrees with their single Jacobian
// entries such as {6, 0} and {56, 4}. Entry 4 is a second derivative because state 4 is already
// the rate of phi_rel.
const char* const DerivativeNames[StateCount] = {
    "gearboxPlant.Flywheel.inertia_FlyWheel.a",  // der[0]
    "gearboxPlant.dct_ds.RotorInertia.inertia_FlyWheel.a",  // der[1]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_eve.a",  // der[2]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_odd.a",  // der[3]
    "der(der(gearboxPlant.dct_ds.driveShaft.springDamperDS.phi_rel))",  // der[4]
    "der(gearboxPlant.dct_ds.motorGenerator.firstOrder.y)",  // der[5]
    "gearboxPlant.Flywheel.inertia_FlyWheel.w",  // der[6]
    "der(gearboxPlant.actuator.firstOrder1.y)",  // der[7]
    "gearboxPlant.dct_ds.RotorInertia.inertia_FlyWheel.w",  // der[8]
    "der(gearboxPlant.dct_ds.clutchSig.firstOrder1.y)",  // der[9]
    "der(gearboxPlant.dct_ds.dCT_PNT.clutch1.firstOrder2.y)",  // der[10]
    "der(gearboxPlant.dct_ds.dCT_PNT.clutch2.firstOrder2.y)",  // der[11]
    "der(gearboxPlant.dct_ds.dCT_PNT.derivative.x)",  // der[12]
    "der(gearboxPlant.dct_ds.dCT_PNT.derivative1.x)",  // der[13]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder1.y)",  // der[14]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder2.y)",  // der[15]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder3.y)",  // der[16]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder4.y)",  // der[17]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder5.y)",  // der[18]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder6.y)",  // der[19]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder7.y)",  // der[20]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder8.y)",  // der[21]
    "der(gearboxPlant.dct_ds.dCT_PNT.firstOrder_p_line_Pa.y)",  // der[22]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[23]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.synchronizer1.firstOrder1.y)",  // der[24]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower1.synchronizer1.firstOrder2.y)",  // der[25]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[26]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.synchronizer1.firstOrder1.y)",  // der[27]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower2.synchronizer1.firstOrder2.y)",  // der[28]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[29]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.synchronizer1.firstOrder1.y)",  // der[30]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower4.synchronizer1.firstOrder2.y)",  // der[31]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[32]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.synchronizer1.firstOrder1.y)",  // der[33]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Lower5.synchronizer1.firstOrder2.y)",  // der[34]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[35]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.synchronizer1.firstOrder1.y)",  // der[36]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper3.synchronizer1.firstOrder2.y)",  // der[37]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[38]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.synchronizer1.firstOrder1.y)",  // der[39]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper6.synchronizer1.firstOrder2.y)",  // der[40]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[41]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.synchronizer1.firstOrder1.y)",  // der[42]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper7.synchronizer1.firstOrder2.y)",  // der[43]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.gear_wLoss.gearLoss_Calc1.firstOrder1.y)",  // der[44]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.synchronizer1.firstOrder1.y)",  // der[45]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_Synchro_Set_Upper8.synchronizer1.firstOrder2.y)",  // der[46]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_wLoss10.gearLoss_Calc1.firstOrder1.y)",  // der[47]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_wLoss11.gearLoss_Calc1.firstOrder1.y)",  // der[48]
    "der(gearboxPlant.dct_ds.dCT_PNT.gear_wLoss9.gearLoss_Calc1.firstOrder1.y)",  // der[49]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_eve.w",  // der[50]
    "gearboxPlant.dct_ds.dCT_PNT.inertia_odd.w",  // der[51]
    "der(gearboxPlant.dct_ds.dCT_PNT.integrator1.y)",  // der[52]
    "der(gearboxPlant.dct_ds.dCT_PNT.integrator2.y)",  // der[53]
    "der(gearboxPlant.dct_ds.driveShaft.derivative.x)",  // der[54]
    "der(gearboxPlant.dct_ds.driveShaft.integrator1.y)",  // der[55]
    "gearboxPlant.dct_ds.driveShaft.springDamperDS.w_rel",  // der[56]
    "der(gearboxPlant.eOP.firstOrder1.y)",  // der[57]
    "der(gearboxPlant.oilPump.firstOrder1.y)",  // der[58]
};

// Each pair is {derivative, state}. JacobianSparsityPattern sets pattern[row * n + column] to 1,
// so with 59 states {4, 2} marks byte 4 * 59 + 2 = 238; it writes no zeros, so the buffer must
// arrive cleared. Dependencies count through intermediate variables: {5, 1} is there because the
// motor torque limits are looked up at a speed computed from x[1]. Row 13 lists 54 and 55 since
// they enter the motion triple, although only its speed is read back. When a statement gains a
// state dependency, add its pair here and adjust JacobianEntryCount, or that partial derivative is
// declared structurally zero.
const JacobianEntry JacobianPattern[JacobianEntryCount] = {
    {0, 0}, {0, 1}, {0, 9},
    {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 5}, {1, 9}, {1, 10}, {1, 11}, {1, 12}, {1, 22}, {1, 48}, {1, 52}, {1, 58},
    {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 10}, {2, 12}, {2, 13}, {2, 18}, {2, 19}, {2, 20}, {2, 21}, {2, 23}, {2, 24}, {2, 26}, {2, 27}, {2, 29}, {2, 30}, {2, 32}, {2, 33}, {2, 35}, {2, 36}, {2, 38}, {2, 39}, {2, 44}, {2, 45}, {2, 52}, {2, 53}, {2, 54}, {2, 55},
    {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 11}, {3, 12}, {3, 13}, {3, 18}, {3, 19}, {3, 20}, {3, 21}, {3, 23}, {3, 24}, {3, 26}, {3, 27}, {3, 29}, {3, 30}, {3, 32}, {3, 33}, {3, 35}, {3, 36}, {3, 38}, {3, 39}, {3, 41}, {3, 42}, {3, 44}, {3, 45}, {3, 52}, {3, 53}, {3, 54}, {3, 55},
    {4, 2}, {4, 3}, {4, 4}, {4, 13}, {4, 14}, {4, 15}, {4, 16}, {4, 17}, {4, 18}, {4, 19}, {4, 20}, {4, 21}, {4, 24}, {4, 27}, {4, 30}, {4, 33}, {4, 36}, {4, 39}, {4, 42}, {4, 45}, {4, 47}, {4, 49}, {4, 53}, {4, 54}, {4, 55}, {4, 56},
    {5, 1}, {5, 5},
    {6, 0},
    {7, 7},
    {8, 1},
    {9, 9},
    {10, 10},
    {11, 11},
    {12, 1}, {12, 12},
    {13, 4}, {13, 13}, {13, 54}, {13, 55},
    {14, 2}, {14, 3}, {14, 4}, {14, 13}, {14, 14}, {14, 15}, {14, 16}, {14, 17}, {14, 35}, {14, 36}, {14, 38}, {14, 39}, {14, 42}, {14, 44}, {14, 45}, {14, 53}, {14, 54}, {14, 55},
    {15, 2}, {15, 3}, {15, 4}, {15, 13}, {15, 14}, {15, 15}, {15, 16}, {15, 17}, {15, 35}, {15, 36}, {15, 38}, {15, 39}, {15, 42}, {15, 44}, {15, 45}, {15, 53}, {15, 54}, {15, 55},
    {16, 2}, {16, 3}, {16, 4}, {16, 13}, {16, 14}, {16, 15}, {16, 16}, {16, 17}, {16, 35}, {16, 36}, {16, 38}, {16, 39}, {16, 42}, {16, 44}, {16, 45}, {16, 53}, {16, 54}, {16, 55},
    {17, 2}, {17, 3}, {17, 4}, {17, 13}, {17, 14}, {17, 15}, {17, 16}, {17, 17}, {17, 35}, {17, 36}, {17, 38}, {17, 39}, {17, 42}, {17, 44}, {17, 45}, {17, 53}, {17, 54}, {17, 55},
    {18, 2}, {18, 3}, {18, 4}, {18, 13}, {18, 18}, {18, 19}, {18, 20}, {18, 21}, {18, 23}, {18, 24}, {18, 26}, {18, 27}, {18, 29}, {18, 30}, {18, 32}, {18, 33}, {18, 53}, {18, 54}, {18, 55},
    {19, 2}, {19, 3}, {19, 4}, {19, 13}, {19, 18}, {19, 19}, {19, 20}, {19, 21}, {19, 23}, {19, 24}, {19, 26}, {19, 27}, {19, 29}, {19, 30}, {19, 32}, {19, 33}, {19, 53}, {19, 54}, {19, 55},
    {20, 2}, {20, 3}, {20, 4}, {20, 13}, {20, 18}, {20, 19}, {20, 20}, {20, 21}, {20, 23}, {20, 24}, {20, 26}, {20, 27}, {20, 29}, {20, 30}, {20, 32}, {20, 33}, {20, 53}, {20, 54}, {20, 55},
    {21, 2}, {21, 3}, {21, 4}, {21, 13}, {21, 18}, {21, 19}, {21, 20}, {21, 21}, {21, 23}, {21, 24}, {21, 26}, {21, 27}, {21, 29}, {21, 30}, {21, 32}, {21, 33}, {21, 53}, {21, 54}, {21, 55},
    {22, 22},
    {23, 3}, {23, 4}, {23, 13}, {23, 23}, {23, 24}, {23, 53}, {23, 54}, {23, 55},
    {24, 3}, {24, 4}, {24, 13}, {24, 24}, {24, 25}, {24, 53}, {24, 54}, {24, 55},
    {25, 25},
    {26, 2}, {26, 4}, {26, 13}, {26, 26}, {26, 27}, {26, 53}, {26, 54}, {26, 55},
    {27, 2}, {27, 4}, {27, 13}, {27, 27}, {27, 28}, {27, 53}, {27, 54}, {27, 55},
    {28, 28},
    {29, 2}, {29, 4}, {29, 13}, {29, 29}, {29, 30}, {29, 53}, {29, 54}, {29, 55},
    {30, 2}, {30, 4}, {30, 13}, {30, 30}, {30, 31}, {30, 53}, {30, 54}, {30, 55},
    {31, 31},
    {32, 3}, {32, 4}, {32, 13}, {32, 32}, {32, 33}, {32, 53}, {32, 54}, {32, 55},
    {33, 3}, {33, 4}, {33, 13}, {33, 33}, {33, 34}, {33, 53}, {33, 54}, {33, 55},
    {34, 34},
    {35, 3}, {35, 4}, {35, 13}, {35, 35}, {35, 36}, {35, 53}, {35, 54}, {35, 55},
    {36, 3}, {36, 4}, {36, 13}, {36, 36}, {36, 37}, {36, 53}, {36, 54}, {36, 55},
    {37, 37},
    {38, 2}, {38, 4}, {38, 13}, {38, 38}, {38, 39}, {38, 53}, {38, 54}, {38, 55},
    {39, 2}, {39, 4}, {39, 13}, {39, 39}, {39, 40}, {39, 53}, {39, 54}, {39, 55},
    {40, 40},
    {41, 3}, {41, 4}, {41, 13}, {41, 41}, {41, 42}, {41, 53}, {41, 54}, {41, 55},
    {42, 3}, {42, 4}, {42, 13}, {42, 42}, {42, 43}, {42, 53}, {42, 54}, {42, 55},
    {43, 43},
    {44, 2}, {44, 4}, {44, 13}, {44, 44}, {44, 45}, {44, 53}, {44, 54}, {44, 55},
    {45, 2}, {45, 4}, {45, 13}, {45, 45}, {45, 46}, {45, 53}, {45, 54}, {45, 55},
    {46, 46},
    {47, 2}, {47, 3}, {47, 4}, {47, 13}, {47, 18}, {47, 19}, {47, 20}, {47, 21}, {47, 24}, {47, 27}, {47, 30}, {47, 33}, {47, 47}, {47, 53}, {47, 54}, {47, 55},
    {48, 1}, {48, 12}, {48, 48}, {48, 52}, {48, 58},
    {49, 2}, {49, 3}, {49, 4}, {49, 13}, {49, 14}, {49, 15}, {49, 16}, {49, 17}, {49, 36}, {49, 39}, {49, 42}, {49, 45}, {49, 49}, {49, 53}, {49, 54}, {49, 55},
    {50, 2},
    {51, 3},
    {52, 1},
    {53, 4}, {53, 54}, {53, 55},
    {54, 54},
    // der[55] depends on no state
    {56, 4},
    {57, 57},
    {58, 58},
};

}  // namespace gearbox
