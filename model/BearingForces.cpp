// Bearing loads from the mesh factors: force magnitudes per mesh, smoothed
// force angles, cosine-law resultants per shaft, the axial split with its
// preloads, and the lagged loads of the two final-drive pinion shafts.
// The statements are the generated model's, carried over as they stand.
#include <cmath>

#include "model/DerivativeFamilies.h"

namespace gearbox {

namespace {

// q = 1/(|D| + 0.001), t = tanh(D), angle = atan(N (t q)): atan(N/D) away
// from D = 0 and 0 at D = 0.
// Site: its tanh and atan call sites.
void SmoothedAngle(Equations& e, std::int32_t site, std::int32_t angle, std::int32_t q, std::int32_t t, double D,
                   double N) {
    double* v = e.v;
    // The 0.001 keeps the quotient finite: at D = 0 it is 1000 while the tanh is 0, so the angle
    // comes out as 0. At D = 3 the product t q is 0.99505 * 0.33322 = 0.3316, close to 1/3.
    v[q] = 1 / (std::fabs(D) + 0.001);
    v[t] = e.Tanh(site, D);
    v[angle] = e.Atan(site, N * (v[t] * v[q]));
}

}  // namespace

// Unlike the template, this checks no range: row must lie in 0 to ForceMagnitudeCount - 1.
void ForceMagnitudeOf(Equations& e, std::int32_t row) { ForceMagnitudeAt(e, ForceMagnitudes[row]); }

// Each pair falls linearly with one temperature and is not clamped: v[415] and v[414] reach 0 near
// v[1105] = 96.7 and are negative above. The axial loads below add these values, so this has to
// run before the functions for the two final drives and the output shaft.
void TemperaturePreloads(Equations& e) {
    double* v = e.v;
    v[415] = 5114.9 - v[1105] * 52.914;
    v[414] = 5114.9 - v[1105] * 52.914;
    v[402] = 8598.2 - v[1104] * 79.911;
    v[401] = 8598.2 - v[1104] * 79.911;
    v[383] = 9809.4 - v[1103] * 73.806;
    v[382] = 9809.4 - v[1103] * 73.806;
}

// Needs the S4 and Srev magnitudes v[376] to v[379] and the preloads v[382] and v[383] beforehand.
// It leaves the G9 angles and magnitudes for OutputShaftLoads, and v[370], v[371], v[351] and
// v[352] for the input shaft resultants.
void FinalDrive1Geometry(Equations& e) {
    double* v = e.v;
    const double* x = e.x;
    // The two ends share the mesh factors by weights that add up to 1 (0.838709677 + 0.161290323),
    // while the v[1327] term enters them with opposite signs and cancels in their sum.
    SmoothedAngle(e, 0, 422, 2899, 2900, v[1325]*0.838709677, v[1326]*0.838709677 - v[1327]*0.684085714);
    SmoothedAngle(e, 1, 421, 2901, 2902, v[1325]*0.161290323, v[1327]*0.684085714 + v[1326]*0.161290323);
    ForceMagnitudeOf<MagnitudesG9 + 0>(e);  // v[413]
    ForceMagnitudeOf<MagnitudesG9 + 1>(e);  // v[412]
    v[386] = v[1327] - (v[1300] + v[1293] + v[1314]);
    SmoothedAngle(e, 2, 390, 2903, 2904, v[1325]*0.125, v[1326]*0.125 + v[1327]*0.140865476);
    SmoothedAngle(e, 3, 389, 2905, 2906, v[1325]*0.875, v[1326]*0.875 - v[1327]*0.140865476);
    ForceMagnitudeOf<MagnitudesG9 + 2>(e);  // v[381]
    ForceMagnitudeOf<MagnitudesG9 + 3>(e);  // v[380]
    // The weights here and those of v[384] are complements mesh by mesh, for example 0.264989 +
    // 0.735011 = 1; a change to one needs the matching change to the other.
    v[385] = v[1298]*0.264989 + v[1312]*0.553191489 + v[1291]*0.893617021;
    SmoothedAngle(e, 4, 388, 2907, 2908, v[385],
                  v[1299]*0.264989 + (v[1300]*(-0.23746) + v[1293]*(-0.269636831) + v[1314]*(-0.180364665)) +
                      v[1313]*0.553191489 + v[1292]*0.893617021);
    v[384] = v[1312]*0.44680851099999996 + v[1291]*0.10638297900000004 + v[1298]*0.7350110000000001;
    SmoothedAngle(e, 5, 387, 2909, 2910, v[384],
                  v[1300]*0.23746 + (v[1314]*0.180364665 + v[1292]*0.10638297900000004) + v[1293]*0.269636831 +
                      v[1313]*0.44680851099999996 + v[1299]*0.7350110000000001);
    ForceMagnitudeOf<MagnitudesS1 + 0>(e);  // v[375]
    v[2911] = e.Cos(0, 1.1072161135897933 - (v[390] + v[388]));
    {
        // The magnitudes are added as plain numbers, with the single angle v[388] standing for the
        // direction of the whole sum S.
        const double S = v[377] + v[375] + v[379];
        // Cosine law with a minus sign: for 3 and 4 it gives 5 at cosine 0 and 1 at cosine 1.
        v[460] = std::sqrt(v[381]*v[381] - ((v[381] + v[381])*v[2911])*S + S*S);
    }
    // First-order lag with time constant 1/20: a gap of 100 gives a rate of 2000. Bearing T2 looks
    // up its drag at x[15], not at v[460], so that drag does not wait for this resultant.
    v[2818] = (v[460] - x[15]) * 20;
    ForceMagnitudeOf<MagnitudesS1 + 1>(e);  // v[374]
    v[2912] = e.Cos(1, 1.1072161135897933 - (v[389] + v[387]));
    {
        const double S = v[376] + v[374] + v[378];
        v[458] = std::sqrt(v[380]*v[380] - ((v[380] + v[380])*v[2912])*S + S*S);
    }
    v[2817] = (v[458] - x[14]) * 20;
    // A smooth switch between -1 and 1 that tells which end's induced axial force prevails once
    // the net axial force v[386] is counted. Its two factors are twice those in the split below.
    v[2913] = e.Tanh(TanhSiteFinalDrive1Split, v[460]*0.31308703819661865 - v[458]*0.31367628607277287 - v[386]);
    // Near v[2913] = 1 this is 0.31309 v[460] + v[383]; near -1 it is 0.31368 v[458] + v[386] +
    // v[383].
    v[464] = (v[458]*0.15683814303638643 + v[386]*0.5)*(1 - v[2913]) + ((v[460]*0.15654351909830932)*(v[2913] + 1) + v[383]);
    v[2820] = (v[464] - x[17]) * 20;
    // The opposite end: since both preloads are equal, v[464] - v[462] stays v[386] whatever the
    // switch gives. With v[460] = 10000, v[458] = 5000 and v[386] = 1000 the switch is 1, and the
    // loads before preload are 3130.9 and 2130.9.
    v[462] = (v[460]*0.15654351909830932)*(v[2913] + 1) + v[382] + (v[458]*0.15683814303638643)*(1 - v[2913]) + (-1 - v[2913])*(v[386]*0.5);
    v[2819] = (v[462] - x[16]) * 20;
    v[366] = v[1298]*0.112772 + v[1312]*0.465116279 + v[1291]*0.837209302;
    SmoothedAngle(e, 6, 371, 2914, 2915, v[366],
                  v[1314]*0.182717692 + (v[1293]*0.085141139 + v[1299]*0.112772) + v[1300]*0.242434 +
                      v[1313]*0.465116279 + v[1292]*0.837209302);
    v[365] = v[1291]*0.162790698 + v[1312]*0.5348837209999999 + v[1298]*0.887228;
    SmoothedAngle(e, 7, 370, 2916, 2917, v[365],
                  v[1292]*0.162790698 + (v[1314]*(-0.182717692) + v[1300]*(-0.242434) + v[1293]*(-0.085141139)) +
                      v[1313]*0.5348837209999999 + v[1299]*0.887228);
    ForceMagnitudeOf<MagnitudesS1 + 2>(e);  // v[352]
    ForceMagnitudeOf<MagnitudesS1 + 3>(e);  // v[351]
}

// Runs after FinalDrive1Geometry, whose v[421], v[422], v[412] and v[413] it combines with the G10
// forces.
void OutputShaftLoads(Equations& e) {
    double* v = e.v;
    v[420] = -(v[1327] + v[1317]);
    SmoothedAngle(e, 8, 424, 2918, 2919, v[1315]*0.838709677, v[1316]*0.838709677 - v[1317]*0.683819505);
    SmoothedAngle(e, 9, 423, 2920, 2921, v[1315]*0.161290323, v[1317]*0.683819505 + v[1316]*0.161290323);
    ForceMagnitudeOf<MagnitudesG10 + 0>(e);  // v[411]
    // Here the cosine term is added, so aligned forces reinforce each other: 3 and 4 give 7 at
    // cosine 1.
    v[417] = std::sqrt(e.Cos(2, v[424] + 0.763564773 - v[422])*((v[411] + v[411])*v[413]) + v[411]*v[411] + v[413]*v[413]);
    PairLoadMagnitudeOf<PairT6, 0>(e);  // v[283]
    ForceMagnitudeOf<MagnitudesG10 + 1>(e);  // v[410]
    v[416] = std::sqrt(e.Cos(3, v[423] + 0.763564773 - v[421])*((v[410] + v[410])*v[412]) + v[410]*v[410] + v[412]*v[412]);
    v[2922] = e.Tanh(TanhSiteOutputShaftSplit, (v[417] - v[416])*0.3526093088857546 - v[420]);
    v[419] = ((v[2922] + 1)*v[417] + (1 - v[2922])*v[416])*0.1763046544428773 + v[415] + (v[420]*0.5)*(1 - v[2922]);
    // Has to follow v[419], whose magnitude it stores as T6's second load.
    PairLoadMagnitudeOf<PairT6, 1>(e);  // v[284]
}

// Reuses the switch v[2922] and the net force v[420] from OutputShaftLoads, so it must run after
// it; the preloads being equal, v[419] - v[418] is v[420].
void OutputShaftLoadT5(Equations& e) {
    double* v = e.v;
    v[418] = ((v[2922] + 1)*v[417] + (1 - v[2922])*v[416])*0.1763046544428773 + v[414] + (-1 - v[2922])*(v[420]*0.5);
}

void FinalDrive2AndInputShaftAxialSums(Equations& e) {
    double* v = e.v;
    v[405] = v[1317] - (v[1272] + v[1265] + v[1279] + v[1286]);
    SmoothedAngle(e, 10, 409, 2923, 2924, v[1315]*0.127659574, v[1316]*0.127659574 + v[1317]*0.111123305);
    SmoothedAngle(e, 11, 408, 2925, 2926, v[1315]*0.8723404260000001, v[1316]*0.8723404260000001 - v[1317]*0.111123305);
    ForceMagnitudeOf<MagnitudesG10 + 2>(e);  // v[392]
    ForceMagnitudeOf<MagnitudesG10 + 3>(e);  // v[391]
    // v[1317] cancels against the one inside v[405], which leaves the sum of the seven k3 factors
    // of Srev, S1, S4, S6, S3, S2 and S5.
    v[369] = v[1300] + v[1293] + v[1314] + v[1317] - v[405];
    // Half of the sum goes to bearing A2 here and the other half, v[367], to SN3: a sum of 600
    // loads each with 300.
    v[368] = std::fabs(v[369]*0.5);
    PairLoadMagnitudeOf<PairA2, 1>(e);  // v[81]
    v[367] = std::fabs(v[369]*0.5);
}

// Needs v[405] and the G10 angles and magnitudes from FinalDrive2AndInputShaftAxialSums, the
// preloads v[401] and v[402], and the S5, S2 and S6 magnitudes v[395] to v[400].
void FinalDrive2Loads(Equations& e) {
    double* v = e.v;
    const double* x = e.x;
    v[404] = v[1277]*0.255319149 + v[1270]*0.541666667 + v[1263]*0.638297872 + v[1284]*0.9375;
    SmoothedAngle(e, 12, 407, 2927, 2928, v[404],
                  v[1278]*0.255319149 +
                      (v[1265]*(-0.205775476) + v[1279]*(-0.233416958) + v[1286]*(-0.166101351) + v[1272]*(-0.164059361)) +
                      v[1271]*0.541666667 + v[1264]*0.638297872 + v[1285]*0.9375);
    v[403] = v[1284]*0.0625 + v[1263]*0.361702128 + v[1270]*0.458333333 + v[1277]*0.744680851;
    SmoothedAngle(e, 13, 406, 2929, 2930, v[403],
                  v[1264]*0.361702128 +
                      (v[1272]*0.164059361 + v[1285]*0.0625 + v[1286]*0.166101351 + v[1265]*0.205775476 + v[1279]*0.233416958) +
                      v[1271]*0.458333333 + v[1278]*0.744680851);
    ForceMagnitudeOf<MagnitudesS3 + 0>(e);  // v[394]
    // The angles are added to the constant here, whereas final drive 1 subtracts them from its
    // own; the two forms are not interchangeable.
    v[2931] = e.Cos(4, v[407] + 1.0582175275897931 + v[409]);
    {
        const double S = v[396] + v[394] + v[398] + v[400];
        v[468] = std::sqrt(v[392]*v[392] - ((v[392] + v[392])*v[2931])*S + S*S);
    }
    v[2822] = (v[468] - x[19]) * 20;
    ForceMagnitudeOf<MagnitudesS3 + 1>(e);  // v[393]
    v[2932] = e.Cos(5, v[406] + 1.0582175275897931 + v[408]);
    {
        const double S = v[395] + v[393] + v[397] + v[399];
        v[472] = std::sqrt(v[391]*v[391] - ((v[391] + v[391])*v[2932])*S + S*S);
    }
    v[2824] = (v[472] - x[21]) * 20;
    // Same switch as for final drive 1, but the factors of the two ends differ clearly (0.3127 and
    // 0.2922), so equal radial loads do not balance even at v[405] = 0.
    v[2933] = e.Tanh(TanhSiteFinalDrive2Split, v[468]*0.31269543464665417 - v[472]*0.29222676797194624 - v[405]);
    v[466] = (v[472]*0.14611338398597312 + v[405]*0.5)*(1 - v[2933]) + ((v[2933] + 1)*(v[468]*0.15634771732332708) + v[402]);
    v[2821] = (v[466] - x[18]) * 20;
    v[470] = (v[472]*0.14611338398597312)*(1 - v[2933]) + v[401] + (v[2933] + 1)*(v[468]*0.15634771732332708) + (-1 - v[2933])*(v[405]*0.5);
    v[2823] = (v[470] - x[20]) * 20;
}

void OddShaftResultant(Equations& e) {
    double* v = e.v;
    v[364] = v[1277]*0.139534884 + v[1270]*0.465116279 + v[1263]*0.558139535 + v[1284]*0.906976744;
    v[363] = v[1263]*0.441860465 + v[1284]*0.09302325600000005 + v[1270]*0.5348837209999999 + v[1277]*0.860465116;
    v[2934] = 1 / (std::fabs(v[364]) + 0.001);
    // One hyperbolic tangent, that of v[363], serves both angles of the pair.
    v[2935] = e.Tanh(TanhSiteOddShaft, v[363]);
    v[373] = e.Atan(AtanSiteOddShaft373, (v[1272]*0.168677923 +
                        (v[1278]*0.139534884 + v[1279]*0.124730302 + v[1265]*0.154943084 + v[1286]*0.166398492) +
                        v[1271]*0.465116279 + v[1264]*0.558139535 + v[1285]*0.906976744) *
                       (v[2935] * v[2934]));
    v[2936] = 1 / (std::fabs(v[363]) + 0.001);
    v[372] = e.Atan(AtanSiteOddShaft372, (v[1285]*0.09302325600000005 +
                        (v[1272]*(-0.168677923) + v[1286]*(-0.166398492) + v[1265]*(-0.154943084) + v[1279]*(-0.124730302)) +
                        v[1264]*0.441860465 + v[1271]*0.5348837209999999 + v[1278]*0.860465116) *
                       (v[2935] * v[2936]));
    ForceMagnitudeOf<MagnitudesS3 + 2>(e);  // v[348]
    // v[371] comes from FinalDrive1Geometry, so that function has to run first.
    v[2937] = e.Cos(6, v[373] + 1.401868869 - v[371]);
    {
        const double S1 = v[350] + v[348] + v[354] + v[356];
        const double S2 = v[358] + v[352] + v[360];
        // S1 holds the meshes shared with final drive 2 and S2 those shared with final drive 1;
        // the resultant is S1 + S2 at cosine 1 and |S1 - S2| at cosine -1.
        v[362] = std::sqrt(((v[2937] + v[2937])*S1)*S2 + S1*S1 + S2*S2);
    }
    PairLoadMagnitudeOf<PairA2, 0>(e);  // v[80]
}

// Takes v[372] from OddShaftResultant and v[370] and v[351] from FinalDrive1Geometry, so it comes
// after both.
void EvenShaftResultant(Equations& e) {
    double* v = e.v;
    ForceMagnitudeOf<MagnitudesS3 + 3>(e);  // v[347]
    v[2938] = e.Cos(7, v[372] + 1.401868869 - v[370]);
    {
        const double S1 = v[349] + v[347] + v[353] + v[355];
        const double S2 = v[357] + v[351] + v[359];
        v[361] = std::sqrt(((v[2938] + v[2938])*S1)*S2 + S1*S1 + S2*S2);
    }
    // A1 gets only this radial load; its second table input is the constant 0.
    PairLoadMagnitudeOf<PairA1, 0>(e);  // v[64]
}

}  // namespace gearbox
