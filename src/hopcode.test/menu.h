// The menu of the three programs: the operation menu, the questions of each
// operation, their few checks and the one driver call.
#ifndef HOPSIM_MENU_H
#define HOPSIM_MENU_H

namespace hopsim {

// The operations a program offers beside 1 to 7, chosen where it is
// assembled: code creation (0) and the access point (8), which the reduced
// build leaves out (nullptr); the menu then neither lists nor runs them.
struct ExtraOperations {
    void (*createCode)() = nullptr;
    void (*accessPoint)() = nullptr;
};

// The one operation of a run, from the menu to the driver's return.
void operate(const ExtraOperations& extra);

// The operations of the full build.
ExtraOperations fullOperations();

// The prompts the operations share.
inline constexpr const char* indexPrompt = "Insert the family index: ";
inline constexpr const char* multiplicityPrompt = "Insert the multiplicity: ";
inline constexpr const char* optionPrompt = "Choose your option: ";

// The drivers of an operation on one code, one for each family.
struct OneCodeDrivers {
    void (*hcc)(const int& period, const int& index);
    void (*pn)(const int& period, const int& hops);
    void (*pnf)(const int& period, const int& hops);
    void (*hccx)(const int& multiplicity, const int& period, const int& index);
    void (*hccsx)(const int& multiplicity, const int& period, const int& index);
};

// Asks for one code (the family menu, then the family's questions) and calls
// the driver of its family.
void onOneCode(const char* familyQuestion, const OneCodeDrivers& drivers);

}  // namespace hopsim

#endif
