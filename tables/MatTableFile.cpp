/*
 * Reads and writes numeric matrices in MAT files through matio, converting between the column
 * order of the files and the row order of the callers. The read functions locate a variable
 * through MatFileFindVariable, which fills a handle with the open file, the variable and its
 * top-level owner; CheckNumeric then vets the type, and ReadAll fetches the data where it is
 * wanted. RequireMatio must come first in an operation, since it binds the library and installs
 * the log hook that MatioFailed later evaluates. The runtime's error functions do not return, so
 * handles and buffers are released before an error is raised.
 */
#include "tables/MatTableFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/RegularFile.h"
#include "runtime/ModelicaUtilities.h"
#include "tables/MatioLibrary.h"
#include "tables/TableCommon.h"
#include "tables/TextTableFile.h"

namespace {

// matio is C: nothing may unwind through it. Its log hook only records the
// texts; once the matio call has returned they are handed on as messages and
// a logged error counts as a failure of that call, which then raises the
// error text of the step that failed.
constexpr int kMatioErrorLevels = 1 | 2; // error, critical
// Size of each log buffer including the terminating zero; longer logs are cut, not extended.
constexpr size_t kMatioTextSize = 2048;

// Errors and other messages are kept apart because text in errors turns the matio call into a
// failure, while text in messages is merely passed on.
struct MatioLog {
    char errors[kMatioTextSize];
    char messages[kMatioTextSize];
};

// The hook is installed once for the process but writes here, so a thread sees just the texts of
// its own matio calls.
thread_local MatioLog gMatioLog{};

// Adds the text and a newline behind what the buffer already holds. snprintf cuts what does not
// fit and keeps the terminator: with 2040 of 2048 bytes used, 7 more characters go in. A full
// buffer is left as it is.
void AppendLine(char* buffer, size_t size, const char* text)
{
    const size_t used = std::strlen(buffer);
    if (used + 1 < size) {
        std::snprintf(buffer + used, size - used, "%s\n", text);
    }
}

// Called by matio in the middle of its own work, so it does nothing but store the text; raising
// from here would unwind through C frames. A null message is stored as an empty line, which still
// marks an error as logged.
extern "C" void RecordMatioMessage(int level, char* message)
{
    MatioLog& log = gMatioLog;
    const char* text = message != nullptr ? message : "";
    if ((level & kMatioErrorLevels) != 0) {
        AppendLine(log.errors, sizeof log.errors, text);
    } else {
        AppendLine(log.messages, sizeof log.messages, text);
    }
}

// Emptying the first byte is enough, because the buffers are read as strings and AppendLine starts
// at the terminator.
void ClearMatioLog()
{
    gMatioLog.errors[0] = '\0';
    gMatioLog.messages[0] = '\0';
}

// matio for a MAT-file operation on fileName ("read" or "write"), its log hook
// installed; raises when the library cannot be loaded.
const MatioFunctions& RequireMatio(const char* fileName, const char* operation)
{
    // The warning gives the loader's reason first, then the error names the file and the library.
    // The dereference at the end relies on that error not returning.
    const char* reason = nullptr;
    const MatioFunctions* m = Matio(&reason);
    if (m == nullptr) {
        ModelicaFormatWarning("%s\n", reason);
        ModelicaFormatError("Not possible to %s MAT file \"%s\": the matio library (%s) could not be loaded.\n",
                            operation, fileName, kMatioSoname);
    }
    // The hook is process-wide in matio, so one installation serves later operations too; the log,
    // in contrast, is emptied for each operation so that old texts cannot fail a new call.
    static std::once_flag once;
    std::call_once(once, [m] { m->LogInitFunc("GEARBOXPLANT", RecordMatioMessage); });
    ClearMatioLog();
    return *m;
}

// Only for files and variables that matio gave us, so it is bound.
const MatioFunctions& BoundMatio()
{
    // Matio() returns null when binding failed, so this dereference relies on an earlier
    // RequireMatio having succeeded.
    return *Matio();
}

// After a matio call: hands on what matio logged (its errors as warnings, so
// that they explain the error raised next) and tells whether it logged an
// error.
bool MatioFailed()
{
    // Both texts are copied and their buffers emptied before the runtime gets them, so the log is
    // already clear during those calls. A second call right after a failure therefore returns
    // false: the result has to be used or stored the first time.
    MatioLog& log = gMatioLog;
    char copy[kMatioTextSize];
    if (log.messages[0] != '\0') {
        std::memcpy(copy, log.messages, sizeof copy);
        log.messages[0] = '\0';
        ModelicaFormatMessage("%s", copy);
    }
    if (log.errors[0] == '\0') {
        return false;
    }
    std::memcpy(copy, log.errors, sizeof copy);
    log.errors[0] = '\0';
    ModelicaFormatWarning("%s", copy);
    return true;
}

// Accepts null for either argument and then skips that step, so it also serves when a file is open
// but no variable has been read. Pass the top-level variable, not a field, since the fields go
// with it.
void Release(mat_t* mat, matvar_t* top)
{
    if (top != nullptr) {
        BoundMatio().VarFree(top);
    }
    if (mat != nullptr) {
        BoundMatio().Close(mat);
    }
}

// First part of a dotted name cut to 63 characters, with "..." when cut.
struct FirstPart {
    char text[64];
    const char* ellipsis;
};

// Copies the text, so the result stays usable after the buffer that part points into is freed. A
// name of 63 characters is kept whole with an empty ellipsis; one of 64 loses its last character
// and gets "...".
FirstPart CutFirstPart(const char* part)
{
    FirstPart f{};
    std::strncpy(f.text, part, 63);
    f.text[63] = '\0';
    f.ellipsis = std::strlen(part) > 63 ? "..." : "";
    return f;
}

// Numeric check; on failure releases the handle and raises.
void CheckNumeric(MatVariableHandle* h, const char* name)
{
    // The range test relies on the order of matio's class constants, where the numeric classes run
    // from double to uint64; structs, cells, character and sparse arrays lie below it.
    matvar_t* v = h->variable;
    if (v->class_type < MAT_C_DOUBLE || v->class_type > MAT_C_UINT64) {
        MatFileReleaseHandle(h);
        ModelicaFormatError("Matrix \"%s\" is not a numeric array.\n", name);
    }
    v->class_type = MAT_C_DOUBLE; // matio converts while reading
    if (v->isComplex) {
        MatFileReleaseHandle(h);
        ModelicaFormatError("Matrix \"%s\" must not be complex.\n", name);
    }
}

// Reads all data of the handle's variable as doubles (column order).
bool ReadAll(MatVariableHandle* h, double* out, uint64_t rows, uint64_t cols)
{
    // An empty matrix counts as read without asking matio.
    if (rows == 0 || cols == 0) {
        return true;
    }
    // Start 0, stride 1 and the full dimensions as edge select the whole matrix in one call.
    int start[2] = {0, 0};
    int stride[2] = {1, 1};
    int edge[2] = {static_cast<int>(rows), static_cast<int>(cols)};
    const int status = BoundMatio().VarReadData(h->matFile, h->variable, out, start, stride, edge);
    // MatioFailed stands first so that the logged texts are handed on even when the status already
    // shows the failure.
    return !MatioFailed() && status == 0;
}

} // namespace

// Clearing the pointers makes a second release do nothing, and an empty handle needs no bound
// library.
void MatFileReleaseHandle(MatVariableHandle* h)
{
    Release(h->matFile, h->topVariable);
    h->matFile = nullptr;
    h->variable = nullptr;
    h->topVariable = nullptr;
}

// Walks the dotted path one struct level at a time. On success the handle owns the open file and
// the top-level variable, and the caller must release it. It comes back empty, without an error,
// when an inner field is missing.
void MatFileFindVariable(const char* fileName, const char* variableName, MatVariableHandle* handle)
{
    // Emptied first because one path below returns without filling the handle.
    handle->matFile = nullptr;
    handle->variable = nullptr;
    handle->topVariable = nullptr;
    const MatioFunctions& m = RequireMatio(fileName, "read");
    // matio opens by name and would wait on a named pipe for a writer.
    if (!IsReadableRegularFile(fileName)) {
        ModelicaFormatError("Not possible to open file \"%s\": No such file or directory\n", fileName);
    }
    mat_t* mat = m.Open(fileName, MAT_ACC_RDONLY);
    // A logged error counts as a failed open even if matio returned a file, which Release then
    // closes.
    if (MatioFailed() || mat == nullptr) {
        Release(mat, nullptr);
        ModelicaFormatError("Not possible to open file \"%s\": No such file or directory\n", fileName);
    }
    // strtok_r writes zeros over the dots, so it works on a copy and variableName stays intact for
    // the messages.
    char* copy = strdup(variableName);
    if (copy == nullptr) {
        Release(mat, nullptr);
        ModelicaError("Memory allocation error\n");
    }
    char* save = nullptr;
    char* part = strtok_r(copy, ".", &save);
    // A name without any part, such as "..", gives no token; the untouched copy is then looked up
    // as it stands.
    const char* first = part != nullptr ? part : copy;
    // Reads the description of the variable without its data; the values follow later through
    // ReadAll.
    matvar_t* top = m.VarReadInfo(mat, first);
    if (MatioFailed() && top != nullptr) {
        m.VarFree(top);
        top = nullptr;
    }
    if (top == nullptr) {
        Release(mat, nullptr);
        if (part != nullptr) { // the name's first part, cut to 63 characters
            // The part points into copy, so it is saved before copy is freed.
            const FirstPart f = CutFirstPart(part);
            std::free(copy);
            ModelicaFormatError("Variable \"%s%s\" not found on file \"%s\".\n", f.text, f.ellipsis, fileName);
        }
        std::free(copy);
        ModelicaFormatError("Variable \"%s\" not found on file \"%s\".\n", variableName, fileName);
    }
    const FirstPart f = CutFirstPart(first);
    matvar_t* current = top;
    for (part = strtok_r(nullptr, ".", &save); part != nullptr; part = strtok_r(nullptr, ".", &save)) {
        const char* problem = nullptr;
        // Tested in this order so that dims[0] and dims[1] are read only once the rank is known to
        // be 2. The 1x1 rule lets the lookup below use element 0.
        if (current->class_type != MAT_C_STRUCT) {
            problem = "Variable \"%s%s\" of \"%s\" is not a struct array.\n";
        } else if (current->rank != 2) {
            problem = "Variable \"%s%s\" of \"%s\" is not a struct array of rank 2.\n";
        } else if (current->dims[0] != 1 || current->dims[1] != 1) {
            problem = "Variable \"%s%s\" of \"%s\" is not a 1x1 struct array.\n";
        }
        if (problem != nullptr) {
            Release(mat, top);
            std::free(copy);
            ModelicaFormatError(problem, f.text, f.ellipsis, variableName);
        }
        matvar_t* field = m.VarGetStructField(current, part, MAT_BY_NAME, 0);
        if (MatioFailed()) {
            field = nullptr; // fields belong to the top-level variable
        }
        if (field == nullptr) {
            // Read before copy is freed, as save points into it. For "a.b.c" a missing c leaves
            // save at the end and raises, while a missing b leaves "c" and returns with the empty
            // handle.
            const bool lastPart = save == nullptr || *save == '\0';
            Release(mat, top);
            std::free(copy);
            if (lastPart) {
                ModelicaFormatError("Variable \"%s\" not found on file \"%s\".\n", variableName, fileName);
            }
            return; // a missing inner field: no variable, no message
        }
        current = field;
    }
    std::free(copy);
    // The callers read dims[0] and dims[1] unchecked and depend on this test.
    if (current->rank != 2) {
        Release(mat, top);
        ModelicaFormatError("Variable \"%s\" is not of rank 2.\n", variableName);
    }
    handle->matFile = mat;
    handle->variable = current;
    handle->topVariable = top;
}

// Returns the matrix in row order in memory from malloc, which the caller must free. Both counts
// are zero again whenever an error is raised after reading.
double* MatFileReadTable(const char* fileName, const char* tableName, uint64_t* rowCount, uint64_t* colCount)
{
    *rowCount = 0;
    *colCount = 0;
    MatVariableHandle h{};
    MatFileFindVariable(fileName, tableName, &h);
    double* matrix = nullptr;
    bool ok = false;
    uint64_t rows = 0;
    uint64_t cols = 0;
    if (h.variable != nullptr) {
        CheckNumeric(&h, tableName);
        rows = h.variable->dims[0];
        cols = h.variable->dims[1];
        // ReadAll passes the dimensions to matio as int, and the byte count must fit size_t.
        // Dividing avoids the overflow itself: with a 64-bit size_t, 2147483647 columns admit at
        // most 1073741824 rows. Zero columns skip the division.
        if (rows > INT32_MAX || cols > INT32_MAX || (cols != 0 && rows > SIZE_MAX / sizeof(double) / cols)) {
            MatFileReleaseHandle(&h);
            ModelicaError("Memory allocation error\n");
        }
        // An empty matrix still gets room for one double, so a null pointer means failure and
        // nothing else.
        matrix = static_cast<double*>(std::malloc((rows * cols == 0 ? 1 : rows * cols) * sizeof(double)));
        if (matrix == nullptr) {
            MatFileReleaseHandle(&h);
            ModelicaError("Memory allocation error\n");
        }
        ok = ReadAll(&h, matrix, rows, cols);
        *rowCount = rows;
        *colCount = cols;
        // rows and cols were copied out before this, since the dimensions go away with the
        // variable.
        MatFileReleaseHandle(&h);
    }
    if (ok) {
        // Must precede the scan below, whose index arithmetic assumes row order: with 3 columns, k
        // = 4 is reported as row 2, column 2.
        TransposeInPlace(matrix, rows, cols);
        for (uint64_t k = 0; k < rows * cols; ++k) {
            if (!std::isfinite(matrix[k])) {
                // Saved for the message, because the matrix is freed before the error is raised.
                const double value = matrix[k];
                std::free(matrix);
                *rowCount = 0;
                *colCount = 0;
                ModelicaFormatError("The value %s(%lu,%lu) (=%lf) of matrix \"%s(%lu,%lu)\" from file \"%s\" is "
                                    "not a finite number.\n",
                                    tableName, Count32(k / cols + 1), Count32(k % cols + 1), value, tableName,
                                    Count32(rows), Count32(cols), fileName);
            }
        }
        return matrix;
    }
    // Also reached with a null matrix, when the path had a missing inner field; the message then
    // shows size (0,0).
    std::free(matrix);
    *rowCount = 0;
    *colCount = 0;
    ModelicaFormatError("Error when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n", tableName,
                        Count32(rows), Count32(cols), fileName);
}

// Takes the size from the variable's description and reads no data. A missing inner field gives 0
// by 0 without an error.
void MatFileReadMatrixSize(const char* fileName, const char* matrixName, int32_t* rows, int32_t* cols)
{
    *rows = 0;
    *cols = 0;
    MatVariableHandle h{};
    MatFileFindVariable(fileName, matrixName, &h);
    if (h.variable != nullptr) {
        CheckNumeric(&h, matrixName);
        *rows = static_cast<int32_t>(static_cast<uint32_t>(h.variable->dims[0]));
        *cols = static_cast<int32_t>(static_cast<uint32_t>(h.variable->dims[1]));
    }
    MatFileReleaseHandle(&h);
}

// Fills the caller's buffer of rows * cols doubles in row order. The size must equal that in the
// file exactly; a part of a matrix cannot be read. A null buffer or a missing inner field ends in
// the general read error.
void MatFileReadMatrix(const char* fileName, const char* matrixName, double* matrix, uint64_t rows, uint64_t cols,
                       int32_t verbose)
{
    if (verbose == 1) {
        ModelicaFormatMessage("... loading \"%s\" from \"%s\"\n", matrixName, fileName);
    }
    MatVariableHandle h{};
    MatFileFindVariable(fileName, matrixName, &h);
    bool ok = false;
    if (h.variable != nullptr && matrix != nullptr) {
        CheckNumeric(&h, matrixName);
        const uint64_t vr = h.variable->dims[0];
        const uint64_t vc = h.variable->dims[1];
        if (vr != rows) {
            MatFileReleaseHandle(&h);
            ModelicaFormatError("Cannot read %lu rows of array \"%s(%lu,%lu)\" from file \"%s\"\n", Count32(rows),
                                matrixName, Count32(vr), Count32(vc), fileName);
        }
        if (vc != cols) {
            MatFileReleaseHandle(&h);
            ModelicaFormatError("Cannot read %lu columns of array \"%s(%lu,%lu)\" from file \"%s\"\n",
                                Count32(cols), matrixName, Count32(vr), Count32(vc), fileName);
        }
        // Writes column order straight into the caller's buffer, which is reordered at the end
        // once reading has succeeded.
        ok = ReadAll(&h, matrix, rows, cols);
    }
    MatFileReleaseHandle(&h);
    if (!ok) {
        ModelicaFormatError("Error when reading numeric data of matrix \"%s(%lu,%lu)\" from file \"%s\"\n",
                            matrixName, Count32(rows), Count32(cols), fileName);
    }
    TransposeInPlace(matrix, rows, cols);
}

// On success the file stays open in the handle, and the caller must release it. An empty handle
// means a missing inner field.
void MatFileCheckMatrix(const char* fileName, const char* matrixName, MatVariableHandle* handle)
{
    MatFileFindVariable(fileName, matrixName, handle);
    if (handle->variable != nullptr) {
        CheckNumeric(handle, matrixName);
    }
}

// Takes the matrix in row order and leaves it unchanged. Returns 1; failures raise instead of
// giving another value.
int32_t MatFileWriteMatrix(const char* fileName, const char* matrixName, const double* matrix, uint64_t rows,
                           uint64_t cols, int32_t append, const char* version)
{
    // Versions "6" and "7" share the MAT 5 format and differ in compression. A null or other
    // version is refused before a file is touched.
    mat_ft fileVersion = MAT_FT_MAT5;
    matio_compression compression = MAT_COMPRESSION_NONE;
    if (version != nullptr && std::strcmp(version, "4") == 0) {
        fileVersion = MAT_FT_MAT4;
    } else if (version != nullptr && std::strcmp(version, "6") == 0) {
        fileVersion = MAT_FT_MAT5;
    } else if (version != nullptr && std::strcmp(version, "7") == 0) {
        fileVersion = MAT_FT_MAT5;
        compression = MAT_COMPRESSION_ZLIB;
    } else if (version != nullptr && std::strcmp(version, "7.3") == 0) {
        fileVersion = MAT_FT_MAT73;
        compression = MAT_COMPRESSION_ZLIB;
    } else {
        ModelicaFormatError("Invalid version %s for file \"%s\"\n", version != nullptr ? version : "", fileName);
    }
    const MatioFunctions& m = RequireMatio(fileName, "write");
    mat_t* mat = append != 0 ? m.Open(fileName, static_cast<int>(fileVersion) | MAT_ACC_RDWR)
                             : m.CreateVer(fileName, nullptr, fileVersion);
    if (MatioFailed() && mat != nullptr) {
        m.Close(mat);
        mat = nullptr;
    }
    if (mat == nullptr) {
        if (append != 0) {
            ModelicaFormatError("Not possible to open file \"%s\"\n", fileName);
        }
        ModelicaFormatError("Not possible to newly create file \"%s\"\n(maybe version 7.3 not supported)\n",
                            fileName);
    }
    const uint64_t n = rows * cols;
    if (cols != 0 && rows > SIZE_MAX / sizeof(double) / cols) {
        Release(mat, nullptr);
        ModelicaError("Memory allocation error\n");
    }
    auto* copy = static_cast<double*>(std::malloc((n == 0 ? 1 : n) * sizeof(double)));
    if (copy == nullptr) {
        Release(mat, nullptr);
        ModelicaError("Memory allocation error\n");
    }
    // The guard lets an empty matrix come with a null pointer, which memcpy must not be given.
    if (n > 0) {
        std::memcpy(copy, matrix, n * sizeof(double));
    }
    TransposeInPlace(copy, cols, rows); // row order of rows x cols is column order of cols x rows
    // Removes a variable of the same name first, so that appending replaces it.
    if (append != 0) {
        m.VarDelete(mat, matrixName);
        // A missing variable is not an error: drop what matio said about it.
        ClearMatioLog();
    }
    size_t dims[2] = {static_cast<size_t>(rows), static_cast<size_t>(cols)};
    // The variable borrows copy instead of duplicating it. The buffer must outlive VarWrite, and
    // VarFree leaves it alone, hence the separate free below.
    matvar_t* var = m.VarCreate(matrixName, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, copy, MAT_F_DONT_COPY_DATA);
    int status = -1;
    if (var != nullptr) {
        status = m.VarWrite(mat, var, compression);
        m.VarFree(var);
    }
    m.Close(mat);
    std::free(copy);
    // Checked after Close, so an error logged while closing the file also counts as a failed
    // write.
    if (MatioFailed() || status != 0) {
        ModelicaFormatError("Cannot write variable \"%s\" to \"%s\"\n", matrixName, fileName);
    }
    return 1;
}
