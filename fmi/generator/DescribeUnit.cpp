// Writes the modelDescription.xml of the unit it is linked with.
#include <fstream>
#include <iostream>

#include "fmi/UnitDescription.h"

// Writes the model description of the linked unit to the file named by the one argument. Returns 2
// for wrong usage, 1 when the description is missing or cannot be written, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: describe-unit modelDescription.xml\n";
        return 2;
    }
    const UnitDescription* unit = GetUnitDescription();
    if (unit == nullptr) {
        std::cerr << "describe-unit: the model has no unit description\n";
        return 1;
    }
    std::ofstream out(argv[1]);
    if (!out || !WriteModelDescription(*unit, out, std::cerr)) {
        std::cerr << "describe-unit: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
