/* Succeeds when matio can create and read back a version 7.3 (HDF5) file. */
#include <matio.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "check_mat73.mat";
    size_t dims[2] = {1, 1};
    double value = 42.0;
    mat_t* mat = Mat_CreateVer(path, NULL, MAT_FT_MAT73);
    if (mat == NULL) {
        return 1;
    }
    /* With MAT_F_DONT_COPY_DATA matio keeps the pointer to value instead of copying the number, so
       value must stay alive until the variable is written and freed. */
    matvar_t* var = Mat_VarCreate("x", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &value, MAT_F_DONT_COPY_DATA);
    int status = var != NULL ? Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE) : 1;
    Mat_VarFree(var);
    Mat_Close(mat);
    if (status != 0) {
        return 1;
    }
    mat = Mat_Open(path, MAT_ACC_RDONLY);
    /* Opening alone proves too little, since matio also reads older MAT formats; the version must
       match too. */
    if (mat == NULL || Mat_GetVersion(mat) != MAT_FT_MAT73) {
        return 1;
    }
    Mat_Close(mat);
    remove(path);
    return 0;
}
