#pragma once
// Zero-crossing functions of a partition: values, signs and hysteresis. The
// model decides its relations from currentSign, which points at the old signs
// while integrating and at the new signs during event passes.

#include <cstdint>

#include "driver/ModelInterface.h"

struct PartitionInstance;

// Sign codes of the relations.
enum ZeroCrossingSignCode : std::int32_t {
    SignCodeLess = -2,
    SignCodeLessEqual = -1,
    SignCodeNone = 0,
    SignCodeGreaterEqual = 1,
    SignCodeGreater = 2,
    SignCodeNoEvent = 3,
};

struct ZeroCrossingState {
    double* values;
    double* savedValues;
    std::uint8_t* active;
    std::uint8_t* pending;
    std::int32_t* newSign;
    std::int32_t* oldSign;
    std::int32_t* currentSign;
    std::int32_t* relation;
    double* epsilon;
    double* lhs;
    double* rhs;
    std::int32_t* crossings;
    double* valueAux;
    // Sign at exact equality of a relation without event detection, from its
    // kind: the side on which the relation keeps its value when the operands part
    // again, so that the root finder does not stop where nothing changes.
    std::int32_t* equalitySign;
};

std::int32_t CreateZeroCrossingState(PartitionInstance* partition,
                                     const ZeroCrossingDescriptor* table, std::uint8_t fullSet,
                                     ModelAllocator allocate);
void FreeZeroCrossingState(PartitionInstance* partition, std::uint8_t fullSet,
                           ModelRelease release);
std::int32_t ZeroCrossingSignCodeOf(const ZeroCrossingDescriptor& row);

// Called by the generated equations for every relation.
void ZeroCrossing(double lhs, double rhs, std::int32_t index, PartitionInstance* partition);
std::int32_t ZeroCrossingSign(const PartitionInstance* partition, std::int32_t i);
void UpdateZeroCrossingSign(PartitionInstance* partition, std::int32_t i);
void StoreZeroCrossingSigns(PartitionInstance* partition);
std::int32_t ZeroCrossingSignChanged(PartitionInstance* partition);
bool DetectZeroCrossingEvent(PartitionInstance* partition);
void CommitZeroCrossingActivation(PartitionInstance* partition);
void ClearZeroCrossingPending(PartitionInstance* partition);
std::int32_t ResetZeroCrossings(PartitionInstance* partition);
void SaveZeroCrossingValues(PartitionInstance* partition); // savedValues = values
void UseNewSigns(PartitionInstance* partition);            // currentSign -> newSign
void UseOldSigns(PartitionInstance* partition);            // currentSign -> oldSign

void UpdateHysteresisEpsilon(PartitionInstance* partition, std::int32_t i);
void UpdateHysteresisEpsilons(PartitionInstance* partition);
void ResetHysteresisEpsilons(PartitionInstance* partition);
void ResetZeroCrossingSign(PartitionInstance* partition, std::int32_t i);

bool SignVectorChanged(const double* values, double* signs, std::int32_t n);
bool SignVectorDiffers(const double* values, const double* signs, std::int32_t n);
void StoreSignVector(const double* values, double* signs, std::int32_t n);
void CountSignChanges(std::int32_t* counts, const PartitionInstance* partition);
