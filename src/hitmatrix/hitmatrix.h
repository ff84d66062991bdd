// Hits between codes: the hit matrix, the hit statistics and their reports.
#ifndef HOPSIM_HITMATRIX_H
#define HOPSIM_HITMATRIX_H

#include "hopcode.h"

// Selectors of HitStatistics::setParameter.
inline constexpr int bOTH = 0;
inline constexpr int cODE_A = 1;
inline constexpr int cODE_B = 2;

// The system's own integer minimum and maximum: b when both are equal.
int min(int a, int b);
int max(int a, int b);

#endif
