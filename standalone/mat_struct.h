// A MAT-file holding one struct variable (fields of double matrices, text
// and struct arrays of the same), as the field's tools save datasets.
// The save keeps the promises of matPutVariable's (standalone_host.h):
// written through the one file writer (temporary file, limits and space
// checked first, fsync, rename, folder flushed, the old file untouched on
// failure), Level 5 below the 7.3 threshold (setMat73Threshold) of double
// data and 7.3 from it; as matio does not report short writes, the
// finished file is opened again and every field read back and compared
// with what was to be written before it replaces anything.
// A failure prints "MAT-file: cannot write NAME: REASON" and returns 1.
#ifndef STANDALONE_MAT_STRUCT_H
#define STANDALONE_MAT_STRUCT_H

#include <cstddef>
#include <string>
#include <vector>

#include "../host_boundary/host_api.h"

namespace standalone {

struct MatField {
    enum Kind { doubles, characters, structs };
    std::string name;
    Kind kind = doubles;
    // doubles: rows x columns values at data, column-major (0 x 0: []); the
    // values stay the caller's and are not copied.
    std::size_t rows = 0, columns = 0;
    const double* data = nullptr;
    std::string text;  // characters: a 1 x N char array (empty: 0 x 0)
    // structs: a 1 x N struct array, each element's fields (the same names in
    // each); with no element, a 0 x 0 struct of the field names in names.
    std::vector<std::vector<MatField>> elements;
    std::vector<std::string> names;
};

// A field of each kind.
HOST_API_VISIBLE MatField matDoubles(const std::string& name, std::size_t rows, std::size_t columns, const double* data);
HOST_API_VISIBLE MatField matText(const std::string& name, const std::string& text);

// Saves fields as the 1 x 1 struct variable name in the MAT-file fileName; 0 on success.
HOST_API_VISIBLE int matSaveStruct(const char* fileName, const char* name, const std::vector<MatField>& fields);

}  // namespace standalone

#endif
