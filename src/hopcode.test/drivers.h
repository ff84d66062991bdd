// The experiment drivers the menu calls.  Each builds its codes, runs one
// experiment, reports it and releases everything before it returns.
#ifndef HOPSIM_DRIVERS_H
#define HOPSIM_DRIVERS_H

// Hit-matrix experiments of one family: a code against itself (Auto) or two
// codes of the family (Cross); "./test.m" holds the matrix.
void hyperHopCodeAuto(const int& period, const int& index);
void hyperHopCodeCross(const int& period, const int& index1, const int& index2);
void pseudoHopCodeAuto(const int& period, const int& hops);
void pseudoHopCodeCross(const int& period, const int& hops);
void pseudoFHopCodeAuto(const int& period, const int& hops);
void pseudoFHopCodeCross(const int& period, const int& hops);
void hyperExtHopCodeAuto(const int& multiplicity, const int& period, const int& index);
void hyperExtHopCodeCross(const int& multiplicity, const int& period, const int& index1,
                          const int& index2);
void hyperSExtHopCodeAuto(const int& multiplicity, const int& period, const int& index);
void hyperSExtHopCodeCross(const int& multiplicity, const int& period, const int& index1,
                           const int& index2);

// Build one code and show it, nothing more.
void pseudoHopCode(const int& period, const int& hops);
void pseudoFHopCode(const int& period, const int& hops);
void hyperExtHopCode(const int& multiplicity, const int& period, const int& index);
void hyperSExtHopCode(const int& multiplicity, const int& period, const int& index);

// Statistics over every ordered pair of one family; "./hstat.m".
void hyperHopCodeStats(const int& period);
void hyperExtHopCodeStats(const int& multiplicity, const int& period);
void pseudoHopCodeStats(const int& codes, const int& period, const int& hops);
void pseudoFHopCodeStats(const int& codes, const int& period, const int& hops);

// Experiments between two families; they ask for the rest themselves.
void ethHopCodeCross(const int& family1, const int& family2, const int& hops);
void ethHopCodeStats(const int& hops, const int& family1, const int& family2);

// Sweeps: over the number of hops ("./nh_stat.m") and over the multiplicity
// ("./np_ext_stat.m").
void hyperNhStats(const int& left, const int& right);
void hyperExtNpStats(const int& hops, const int& maxMultiplicity);

// Two neighbouring codes, their chip sequences and every sequence operation.
void hyperHopCodeCreate(const int& period, const int& index);

class HopCode;
class THSequence;

// The access point's primary synchronisation channel and its statistics.
// pscTx repeats one code period of the code, adds interferers, correlates and
// writes its script (by default "/root/access_point.m"); the two Tx drivers
// build the code for it.
void pscTx(const HopCode& code, int units, int periods);
// The channel's pieces, shared with the benchmarks: one code period
// (`reference`) repeated `periods` times, each time followed by units - 1
// periods of silence; and the sum of `interferers` random codes of nh hops, one
// pulse in every frame of `length` chips.
THSequence periodicSequence(const THSequence& reference, int units, int periods);
THSequence interferenceOf(int length, int nh, int interferers);
void hccPscTx(int hops, int index, int units, int periods);
void hccxPscTx(int hops, int multiplicity, int index, int units, int periods);
void hccxPscStat(int hops, int multiplicity);

#endif
