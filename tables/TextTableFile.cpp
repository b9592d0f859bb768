/*
 * Loads a named numeric matrix from a file into memory that the caller owns. ReadTableFile hands
 * MAT names to the MAT reader and other names to ReadTextTable, which recognises an enciphered
 * file by its first bytes, checks the "#1" line, searches for the header and then fills the matrix
 * token by token. One TextReading holds the stream, line buffer, locale, key and matrix of a text
 * reading. Raising an error does not return, so these holdings are released first, and message
 * arguments must not point into the released buffer.
 */
#include "tables/TextTableFile.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/stat.h>

#include "platform/FloatingPointEnvironment.h"
#include "platform/RegularFile.h"
#include "runtime/ModelicaUtilities.h"
#include "tables/EncryptedTableFile.h"
#include "tables/MatTableFile.h"

namespace {

// Parentheses and comma separate too, so "double tab(3,2)" splits into double, tab, 3 and 2. The
// carriage return is listed because the line reader strips just the line feed.
constexpr const char* kHeaderSeparators = " \t(,)\r";
// Runs of separators count as one, so "0, 1; 2, 3;" gives four tokens and no empty one.
constexpr const char* kDataSeparators = " \t,;\r";

// Everything one reading holds; released before any error is raised.
struct TextReading {
    const char* fileName = nullptr;
    const char* tableName = nullptr;
    FILE* file = nullptr;
    char* buffer = nullptr;
    // Capacity of buffer in bytes, not the length of the line; the line readers raise it when they
    // grow the buffer.
    int32_t size = 0;
    uint64_t offset = 0;
    locale_t locale = static_cast<locale_t>(0);
    double* matrix = nullptr;
    TableCipherKey key{};
    bool encrypted = false;

    // Pointers and locale are reset after release, so a second call does not free them twice. A
    // matrix that is to be returned must be detached from the struct before this call.
    void Release()
    {
        if (file != nullptr) {
            std::fclose(file);
            file = nullptr;
        }
        std::free(buffer);
        buffer = nullptr;
        if (locale != static_cast<locale_t>(0)) {
            freelocale(locale);
            locale = static_cast<locale_t>(0);
        }
        std::free(matrix);
        matrix = nullptr;
        if (encrypted) {
            ClearTableCipherKey(&key);
        }
    }

    // The readers report failures by code so that everything this reading
    // holds is released in one place before the error is raised.
    int NextLine()
    {
        // The reader may move the buffer while growing it, so tokens taken from the previous line
        // are invalid after this call.
        const int status = encrypted ? ReadEncryptedLineStatus(&buffer, &size, file, &offset, &key)
                                     : ReadTextLineStatus(&buffer, &size, file);
        // A line (0) and the end of the file (-1) go back to the caller; lower codes are failures
        // and are raised here.
        if (status >= -1) {
            return status;
        }
        Release();
        RaiseLineReaderError(status);
    }
};

unsigned long Count32(uint64_t v) { return static_cast<unsigned long>(static_cast<uint32_t>(v)); }

// Base-10 conversion of a whole token to a 32-bit integer.
bool ParseInt32(const char* token, locale_t locale, long* value)
{
    // strtok_r gives a null token when a header ends before both counts, which is reported as
    // unreadable.
    if (token == nullptr || *token == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtol_l sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long v = strtol_l(token, &end, 10, locale);
    // Trailing characters reject the token, as in "3x". The explicit limits matter where long is
    // wider than 32 bits. A minus sign is accepted, so negative counts reach the check in
    // ReadTextTable.
    if (end == token || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    *value = v;
    return true;
}

bool IsBlankOrComment(const char* line)
{
    const char* p = line;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    // A line holding just a carriage return is not blank by this test; the callers' tokenising
    // then finds nothing in it and moves on.
    return *p == '\0' || *p == '#';
}

// Expects at most the first two characters of the line, copied out of the buffer. The three cases
// keep a NUL from being printed through %c when the line is shorter.
[[noreturn]] void RaiseFirstLineError(const char* fileName, const char* rest)
{
    const size_t length = std::strlen(rest);
    if (length == 0) {
        ModelicaFormatError(
            "Error reading format and version information in first line of file \"%s\": \"#1\" expected.\n",
            fileName);
    } else if (length == 1) {
        ModelicaFormatError("Error reading format and version information in first line of file \"%s\": \"#1\" "
                            "expected, but \"%c\" found.\n",
                            fileName, rest[0]);
    }
    ModelicaFormatError("Error reading format and version information in first line of file \"%s\": \"#1\" "
                        "expected, but \"%c%c\" found.\n",
                        fileName, rest[0], rest[1]);
}

// Masks every floating-point exception while it lives and puts the caller's
// masks back (with the flags the reading raised cleared).
class FloatingPointTrapsMasked {
public:
    FloatingPointTrapsMasked() : saved_(FpClearStatusAndSetMasks(FpwMaskAll)) {}
    ~FloatingPointTrapsMasked() { FpClearStatusAndSetMasks(saved_); }
    // A copy would put the saved masks back a second time, possibly in the middle of another
    // masked section.
    FloatingPointTrapsMasked(const FloatingPointTrapsMasked&) = delete;
    FloatingPointTrapsMasked& operator=(const FloatingPointTrapsMasked&) = delete;

private:
    uint32_t saved_;
};

uint64_t FileSize(FILE* file)
{
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || st.st_size < 0) {
        // The largest value stands for an unknown size, which turns off the plausibility check on
        // the header's counts.
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(st.st_size);
}

} // namespace

void RaiseLineReaderError(int status)
{
    if (status == LineReaderBufferTooSmall) {
        ModelicaError("Read buffer size is too small.\n");
    }
    if (status == LineReaderBadOffset) {
        ModelicaError("Invalid offset for read buffer.\n");
    }
    // Codes other than the two above, LineReaderNoMemory among them, end in this text.
    ModelicaError("Memory allocation error\n");
}

bool IsMatFileName(const char* fileName)
{
    if (fileName == nullptr) {
        return false;
    }
    const char* dot = std::strrchr(fileName, '.');
    // Just the last dot counts and the case must match: "a.v2.mat" is a MAT name, "a.Mat" is not.
    return dot != nullptr && (std::strncmp(dot, ".mat", 4) == 0 || std::strncmp(dot, ".MAT", 4) == 0);
}

double* ReadTableFile(const char* fileName, const char* tableName, uint64_t* rowCount, uint64_t* colCount,
                      int verbose)
{
    if (fileName == nullptr || tableName == nullptr) {
        // The counts are left untouched here, so the caller must test the pointer before using
        // them.
        return nullptr;
    }
    const bool mat = IsMatFileName(fileName);
    if (verbose == 1) {
        ModelicaFormatMessage("... loading \"%s\" from \"%s\"\n", tableName, fileName);
    }
    if (mat) {
        return MatFileReadTable(fileName, tableName, rowCount, colCount);
    }
    return ReadTextTable(fileName, tableName, rowCount, colCount);
}

// Needs an allocated buffer and a size of at least 1, since an empty line still stores its NUL.
// The unlocked reads require that no other thread uses the stream meanwhile.
int ReadTextLineStatus(char** buffer, int32_t* size, FILE* file)
{
    int c = getc_unlocked(file);
    // End of file is reported only when no character was read. A last line without a line feed is
    // therefore returned as a line, and the next call gives -1.
    if (c == EOF) {
        return -1;
    }
    int32_t used = 0;
    for (;;) {
        if (c == EOF || c == '\n') {
            (*buffer)[used] = '\0';
            return 0;
        }
        // One byte stays reserved for the NUL: a 64-byte buffer holds 63 characters, and the 64th
        // doubles it to 128.
        if (used + 1 >= *size) {
            // Doubling a larger size would overflow the 32-bit capacity.
            if (*size > INT32_MAX / 2) {
                return LineReaderNoMemory;
            }
            const int32_t newSize = *size * 2;
            // The result goes to a separate pointer because a failed realloc leaves the old buffer
            // allocated, and the caller still has to free it.
            auto* grown = static_cast<char*>(std::realloc(*buffer, static_cast<size_t>(newSize)));
            if (grown == nullptr) {
                return LineReaderNoMemory;
            }
            *buffer = grown;
            *size = newSize;
        }
        (*buffer)[used++] = static_cast<char>(c);
        c = getc_unlocked(file);
    }
}

int ReadTextLine(char** buffer, int32_t* size, FILE* file, uint64_t* /*offset*/, const TableCipherKey* /*key*/)
{
    const int status = ReadTextLineStatus(buffer, size, file);
    // On failure this form closes the file and frees the buffer itself, as the error does not
    // return to the caller. At the end of the file both stay with the caller.
    if (status < -1) {
        std::fclose(file);
        std::free(*buffer);
        *buffer = nullptr;
        RaiseLineReaderError(status);
    }
    return status;
}

int IsNumberToken(const char* token)
{
    if (token == nullptr) {
        return 0;
    }
    const char* p = token;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // Counts digits of the mantissa, then starts again at the exponent, so both parts need one:
    // "1.5e-3" passes, while ".", "e5" and "1e" fail.
    int digits = 0;
    bool point = false;
    bool exponent = false;
    bool exponentSign = false;
    for (; *p != '\0'; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.') {
            if (point || exponent) {
                return 0;
            }
            point = true;
        } else if (c == 'e' || c == 'E') {
            if (exponent || digits == 0) {
                return 0;
            }
            exponent = true;
            digits = 0;
        } else if ((c == '+' || c == '-') && exponent) {
            if (exponentSign) {
                return 0;
            }
            exponentSign = true;
        } else {
            return 0;
        }
    }
    return digits > 0 ? 1 : 0;
}

// Follows the cycles of the permutation, so no second matrix is needed; the price is that cycles
// are walked repeatedly to find their smallest position.
void TransposeInPlace(double* matrix, uint64_t rows, uint64_t cols)
{
    const uint64_t n = rows * cols;
    // The first and last elements stay in place, so fewer than three elements need no move. This
    // also keeps cols from being zero in the division below.
    if (matrix == nullptr || n < 3) {
        return;
    }
    // Gives the column-wise position of the value that belongs at row-wise position k. For 2 x 3,
    // position 1 takes from 2, 2 from 4, 4 from 3 and 3 from 1.
    const auto p = [&](uint64_t k) { return k / cols + rows * (k % cols); };
    for (uint64_t k = 1; k + 2 <= n; ++k) {
        uint64_t q = p(k);
        // The walk stops at a position not above k. Arriving at k itself proves that k is the
        // smallest of its cycle, so each cycle is moved once.
        while (q > k) {
            q = p(q);
        }
        if (q != k) {
            continue; // k is not the smallest position of its cycle
        }
        // The first slot is overwritten at once, so its value is kept for the last slot. In the 2
        // x 3 case that is position 3.
        const double saved = matrix[k];
        uint64_t at = k;
        for (uint64_t next = p(at); next != k; next = p(at)) {
            matrix[at] = matrix[next];
            at = next;
        }
        matrix[at] = saved;
    }
}

void FreeTableMatrix(double* matrix) { std::free(matrix); }

double* ReadTextTable(const char* fileName, const char* tableName, uint64_t* rowCount, uint64_t* colCount)
{
    TextReading r;
    r.fileName = fileName;
    r.tableName = tableName;

    // The conversions run with the traps masked: a number too large for a
    // double becomes inf, which is refused with its position, instead of
    // trapping inside the C library when the caller has the traps on.
    const FloatingPointTrapsMasked masked;
    r.file = OpenRegularFile(fileName, "rb");
    if (r.file == nullptr) {
        ModelicaFormatError("Not possible to open file \"%s\": No such file or directory\n", fileName);
    }
    r.size = 64;
    r.buffer = static_cast<char*>(std::calloc(static_cast<size_t>(r.size), 1));
    if (r.buffer == nullptr) {
        r.Release();
        ModelicaError("Memory allocation error\n");
    }
    // The first four bytes are read in binary mode to tell the formats apart; a file shorter than
    // that is treated as plain text.
    const size_t got = std::fread(r.buffer, 1, 4, r.file);
    // memcmp is needed because the NUL is part of the marker. The stream is left just behind these
    // bytes for the enciphered reader.
    if (got == 4 && std::memcmp(r.buffer, "AES\0", 4) == 0) {
        std::memset(r.buffer, 0, 4);
        r.encrypted = true;
        r.offset = 0;
        const int keyStatus = LoadTableCipherKey(&r.key);
        if (keyStatus != 0) {
            r.Release();
            if (keyStatus == -1) {
                ModelicaFormatError("Not possible to read encrypted file \"%s\": the key is not set (environment "
                                    "variable %s).\n",
                                    fileName, TableKeyVariable);
            }
            ModelicaFormatError("Not possible to read encrypted file \"%s\": the environment variable %s must hold "
                                "32 hexadecimal digits.\n",
                                fileName, TableKeyVariable);
        }
    } else {
        // A plain file is opened again so that reading starts at its first byte. The pointer is
        // overwritten at once, with null on failure, so Release does not close the old stream
        // twice.
        std::fclose(r.file);
        r.file = OpenRegularFile(fileName, "r");
        if (r.file == nullptr) {
            r.Release();
            ModelicaFormatError("Not possible to open file \"%s\": No such file or directory\n", fileName);
        }
    }
    const uint64_t fileSize = FileSize(r.file);

    if (r.NextLine() != 0) {
        r.Release();
        ModelicaFormatError("Error reading first line from file \"%s\": End-Of-File reached.\n", fileName);
    }
    {
        const char* line = r.buffer;
        // Skips a UTF-8 byte order mark, which would otherwise hide the "#1" behind it.
        if (static_cast<unsigned char>(line[0]) == 0xEF && static_cast<unsigned char>(line[1]) == 0xBB &&
            static_cast<unsigned char>(line[2]) == 0xBF) {
            line += 3;
        }
        if (std::strncmp(line, "#1", 2) != 0) {
            char rest[3] = {0, 0, 0};
            // The characters are copied because Release frees the line; the third byte stays NUL.
            std::strncpy(rest, line, 2);
            r.Release();
            RaiseFirstLineError(fileName, rest);
        }
    }

    // The "C" rules make the point the decimal separator whatever locale the process uses. A
    // separate locale object leaves the process's own setting alone.
    r.locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (r.locale == static_cast<locale_t>(0)) {
        r.Release();
        ModelicaError("Memory allocation error\n");
    }
    unsigned long lineNo = 1;

    // Header search.
    bool nameSeen = false;
    unsigned long unreadableLine = 0;
    long rows = 0;
    long cols = 0;
    for (;;) {
        if (r.NextLine() != 0) {
            r.Release();
            if (!nameSeen) {
                ModelicaFormatError("Table matrix \"%s\" not found on file \"%s\".\n", tableName, fileName);
            }
            // A header with the name was seen, but its counts were unreadable.
            ModelicaFormatError("The dimensions of table matrix \"%s\" cannot be read in line %lu of file \"%s\".\n",
                                tableName, unreadableLine, fileName);
        }
        ++lineNo;
        char* save = nullptr;
        const char* kind = strtok_r(r.buffer, kHeaderSeparators, &save);
        // Both words are accepted, and the values are stored as double either way. Data and
        // comment lines fail this test and are passed over.
        if (kind == nullptr || (std::strcmp(kind, "double") != 0 && std::strcmp(kind, "float") != 0)) {
            continue;
        }
        const char* name = strtok_r(nullptr, kHeaderSeparators, &save);
        if (name == nullptr || std::strcmp(name, tableName) != 0) {
            continue;
        }
        nameSeen = true;
        const char* rowToken = strtok_r(nullptr, kHeaderSeparators, &save);
        const char* colToken = strtok_r(nullptr, kHeaderSeparators, &save);
        if (!ParseInt32(rowToken, r.locale, &rows) || !ParseInt32(colToken, r.locale, &cols)) {
            // The search goes on, so a later header of the same name with readable counts is still
            // used. The line is kept for the message at the end of the file.
            unreadableLine = lineNo;
            continue;
        }
        break;
    }
    if (rows < 0 || cols < 0) {
        r.Release();
        ModelicaFormatError("Table matrix \"%s(%ld,%ld)\" has negative dimensions in line %lu of file \"%s\".\n",
                            tableName, rows, cols, lineNo, fileName);
    }
    // Both counts are non-negative 32-bit values here, so their product fits in 64 bits.
    const uint64_t elements = static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols);
    if (elements > static_cast<uint64_t>(INT32_MAX)) {
        r.Release();
        ModelicaFormatError("Table matrix \"%s(%ld,%ld)\" is too large in line %lu of file \"%s\".\n", tableName,
                            rows, cols, lineNo, fileName);
    }
    const unsigned long rows32 = Count32(static_cast<uint64_t>(rows));
    const unsigned long cols32 = Count32(static_cast<uint64_t>(cols));
    // Each value takes at least one character and one separator: a header that
    // promises more values than the file can hold ends in the end-of-file error
    // anyway, so the values are then checked without being stored.
    const bool store = elements == 0 || fileSize == UINT64_MAX || 2 * elements - 1 <= fileSize;
    // A 3 by 2 table needs at least 6 digits and 5 separators, so 11 bytes. A smaller known file
    // size skips the allocation, and a huge count in a header costs no memory.
    if (store) {
        // An empty table still gets one element, because a null result here means that memory ran
        // out.
        r.matrix = static_cast<double*>(std::calloc(elements == 0 ? 1 : elements, sizeof(double)));
        if (r.matrix == nullptr) {
            *rowCount = 0;
            *colCount = 0;
            r.Release();
            ModelicaError("Memory allocation error\n");
        }
    }

    // Data.
    uint64_t i = 0;
    uint64_t j = 0;
    const uint64_t nRows = static_cast<uint64_t>(rows);
    const uint64_t nCols = static_cast<uint64_t>(cols);
    // With zero columns j could not reach nCols, so a 3 by 0 table would read on to the end of the
    // file.
    if (elements == 0) {
        i = nRows;
    }
    bool completedAtLineEnd = elements == 0;
    bool endedByComment = false; // a '#' after the last value ends the reading at once
    // Line breaks have no meaning for the layout: a row may span several lines, and one line may
    // hold several rows.
    while (i < nRows) {
        if (r.NextLine() != 0) {
            *rowCount = 0;
            *colCount = 0;
            r.Release();
            ModelicaFormatError(
                "End-of-file reached when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n",
                tableName, rows32, cols32, fileName);
        }
        ++lineNo;
        if (IsBlankOrComment(r.buffer)) {
            continue;
        }
        char* save = nullptr;
        for (char* token = strtok_r(r.buffer, kDataSeparators, &save); token != nullptr;
             token = strtok_r(nullptr, kDataSeparators, &save)) {
            // Further tokens behind the last value on its own line are an error, unless they start
            // a comment.
            if (i == nRows) {
                if (token[0] == '#') {
                    endedByComment = true;
                    break;
                }
                // The token must be classified before Release frees the buffer it points into.
                const bool number = IsNumberToken(token) == 1;
                *rowCount = 0;
                *colCount = 0;
                r.Release();
                if (number) {
                    ModelicaFormatError("The table dimensions of matrix \"%s(%lu,%lu)\" from file \"%s\" do not "
                                        "match the actual table size (line %lu).\n",
                                        tableName, rows32, cols32, fileName, lineNo);
                }
                ModelicaFormatError(
                    "Error in line %lu when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n",
                    lineNo, tableName, rows32, cols32, fileName);
            }
            // A comment must begin its own token: "1 2 # note" is accepted, but "2#note" fails the
            // conversion below.
            if (token[0] == '#') {
                break;
            }
            char* end = nullptr;
            const double value = strtod_l(token, &end, r.locale);
            if (end == token || *end != '\0') {
                *rowCount = 0;
                *colCount = 0;
                r.Release();
                ModelicaFormatError(
                    "Error in line %lu when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n",
                    lineNo, tableName, rows32, cols32, fileName);
            }
            if (!std::isfinite(value)) { // nan, inf, or a number beyond the range of a double
                *rowCount = 0;
                *colCount = 0;
                r.Release();
                ModelicaFormatError("The value %s(%lu,%lu) (=%lf) of matrix \"%s(%lu,%lu)\" from file \"%s\" is not "
                                    "a finite number (line %lu).\n",
                                    tableName, Count32(i + 1), Count32(j + 1), value, tableName, rows32, cols32,
                                    fileName, lineNo);
            }
            if (r.matrix != nullptr) {
                r.matrix[i * nCols + j] = value;
            }
            if (++j == nCols) {
                j = 0;
                ++i;
            }
        }
        // Stays false while rows are missing, and after a comment behind the last value, which
        // suppresses the look-ahead.
        completedAtLineEnd = i == nRows && !endedByComment;
    }

    // Look ahead for surplus numbers after a table that ended with its line.
    if (completedAtLineEnd) {
        while (r.NextLine() == 0) {
            ++lineNo;
            if (IsBlankOrComment(r.buffer)) {
                continue;
            }
            char* save = nullptr;
            const char* token = strtok_r(r.buffer, kDataSeparators, &save);
            if (token == nullptr) {
                continue;
            }
            // Numbers on a later line produce just a message, and the table is still returned. A
            // following header starts with a word and passes silently. Either way the first line
            // with a token ends the look-ahead.
            if (IsNumberToken(token) == 1) {
                ModelicaFormatMessage("The table dimensions of matrix \"%s(%lu,%lu)\" from file \"%s\" do not "
                                      "match the actual table size (line %lu).\n",
                                      tableName, rows32, cols32, fileName, lineNo);
            }
            break;
        }
    }

    // Detached before Release, which would otherwise free the matrix being returned.
    double* result = r.matrix;
    r.matrix = nullptr;
    r.Release();
    *rowCount = nRows;
    *colCount = nCols;
    return result;
}
