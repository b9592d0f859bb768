// The Fortran runtime's string concatenation, which the reference LAPACK calls
// when it looks up block sizes, is the unit's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nonlinear/LapackBindings.h"

extern "C" void _gfortran_concat_string(lapack_len, char*, lapack_len, const char*, lapack_len, const char*);

TEST(FortranStringHelper, ConcatenatesCutsAndPadsWithBlanks) {
    struct Case {
        lapack_len destLength;
        const char* a;
        const char* b;
        const char* expected;
    } cases[] = {
        {6, "DGE", "SVD", "DGESVD"},
        {8, "DGE", "SVD", "DGESVD  "},  // blank padding, no terminator
        {4, "DGE", "SVD", "DGES"},      // the second part cut
        {2, "DGE", "SVD", "DG"},        // the first part cut, the second dropped
        {3, "", "ABC", "ABC"},
    };
    for (const Case& c : cases) {
        char dest[16];
        std::memset(dest, '#', sizeof dest);
        _gfortran_concat_string(c.destLength, dest, std::strlen(c.a), c.a, std::strlen(c.b), c.b);
        EXPECT_EQ(std::string(dest, c.destLength), c.expected);
        EXPECT_EQ(dest[c.destLength], '#') << "wrote past the result";
    }
}
