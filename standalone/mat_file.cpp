// libmat: MAT-files written through matio.
//
// A file is written under a temporary name beside the target and renamed over
// it only when it has been closed successfully, so a failed save never
// destroys an existing file. Variables whose data reach the 7.3 threshold go
// into the HDF5-based format: matio's Level 5 writer reports success for them
// but writes a file that no reader can load.
#include <hdf5.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_internal.h"

struct MATFile_tag {
    std::string target;
    std::string temporary;
    mat_t* mat = nullptr;
    bool failed = false;
};

namespace {

std::uint64_t mat73Threshold = std::uint64_t{2} << 30;

// matio's and HDF5's diagnostics go to the host console, never straight to stderr.
void logToConsole(int level, char* message) {
    if (level > 4) return;  // informational and debug lines are dropped
    std::string line = "MAT-file: ";
    line += message;
    if (line.back() != '\n') line += '\n';
    standalone::internal::writeConsole(line.data(), line.size());
}

void quietLibraries() {
    static bool done = false;
    if (done) return;
    done = true;
    Mat_LogInitFunc("libmat", logToConsole);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

mode_t creationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

void discard(MATFile* file) {
    if (file->mat != nullptr) Mat_Close(file->mat);
    unlink(file->temporary.c_str());
    delete file;
}

}  // namespace

namespace standalone {

void setMat73Threshold(std::uint64_t bytes) { mat73Threshold = bytes; }

}  // namespace standalone

extern "C" {

MATFile* matOpen(const char* fileName, const char* mode) {
    if (fileName == nullptr || fileName[0] == '\0' || mode == nullptr || std::strcmp(mode, "w") != 0) return nullptr;
    quietLibraries();
    auto* file = new (std::nothrow) MATFile;
    if (file == nullptr) return nullptr;
    file->target = fileName;
    file->temporary = file->target + ".tmp-XXXXXX";
    int descriptor = mkstemp(file->temporary.data());
    if (descriptor < 0) {
        delete file;
        return nullptr;
    }
    fchmod(descriptor, creationMode());
    close(descriptor);
    return file;
}

int matPutVariable(MATFile* file, const char* name, const mxArray* matrix) {
    if (file == nullptr || name == nullptr || matrix == nullptr || file->failed) return 1;
    if (standalone::internal::faultDue(standalone::Fault::putVariable)) {
        file->failed = true;
        return 1;
    }
    std::size_t dims[2] = {mxGetM(matrix), mxGetN(matrix)};
    if (file->mat == nullptr) {
        std::uint64_t bytes = static_cast<std::uint64_t>(dims[0]) * dims[1] * sizeof(double);
        mat_ft version = bytes >= mat73Threshold ? MAT_FT_MAT73 : MAT_FT_MAT5;
        file->mat = Mat_CreateVer(file->temporary.c_str(), nullptr, version);
        if (file->mat == nullptr) {
            file->failed = true;
            return 1;
        }
    }
    matvar_t* variable = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, mxGetPr(matrix), MAT_F_DONT_COPY_DATA);
    if (variable == nullptr) {
        file->failed = true;
        return 1;
    }
    int written = Mat_VarWrite(file->mat, variable, standalone::matCompression() ? MAT_COMPRESSION_ZLIB : MAT_COMPRESSION_NONE);
    Mat_VarFree(variable);
    if (written != 0) {
        file->failed = true;
        return 1;
    }
    return 0;
}

int matClose(MATFile* file) {
    if (file == nullptr) return 1;
    if (file->failed || standalone::internal::faultDue(standalone::Fault::closeFile)) {
        discard(file);
        return 1;
    }
    if (file->mat == nullptr) {
        // Nothing stored: still leave a valid, empty MAT-file.
        file->mat = Mat_CreateVer(file->temporary.c_str(), nullptr, MAT_FT_MAT5);
        if (file->mat == nullptr) {
            discard(file);
            return 1;
        }
    }
    int closed = Mat_Close(file->mat);
    file->mat = nullptr;
    if (closed != 0 || std::rename(file->temporary.c_str(), file->target.c_str()) != 0) {
        discard(file);
        return 1;
    }
    delete file;
    return 0;
}

}  // extern "C"
