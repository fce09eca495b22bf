// libmat: a struct variable written through matio (mat_struct.h).
#include "mat_struct.h"

#include <matio.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "file_writer/save_steps.h"
#include "host_internal.h"
#include "mat_encoders/mat73_writer.h"
#include "mat_encoders/mat_level5.h"

namespace {

using namespace standalone;
using namespace standalone::internal;

// Structures around the values (tags, names, dimensions, HDF5's objects), generously.
constexpr std::uint64_t overheadBytes = 64 << 10;
constexpr std::uint64_t overheadPerField = 1 << 10;

// Adds to both totals without clearing them, so the caller starts them at zero. A struct field
// counts once itself and once more for each member of each element. Text is taken at two bytes per
// byte held, the width of UTF-16. A 3 x 4 double field beside the text "abc" gives 96 + 6 = 102
// bytes and a count of 2.
void measure(const std::vector<MatField>& fields, std::uint64_t& dataBytes, std::uint64_t& count) {
    for (const MatField& field : fields) {
        ++count;
        if (field.kind == MatField::doubles) dataBytes += static_cast<std::uint64_t>(field.rows) * field.columns * 8;
        if (field.kind == MatField::characters) dataBytes += field.text.size() * 2;
        for (const std::vector<MatField>& element : field.elements) measure(element, dataBytes, count);
    }
}

// The loop variable is unsigned because a plain char may be signed, and bytes from 128 up would
// then compare as negative. Empty text counts as ASCII.
bool ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 128) return false;
    return true;
}

// Declared ahead because create and createStructs call each other for nested structs.
matvar_t* create(const MatField& field);

// A struct array of field's elements (or a 0 x 0 one of its names).
matvar_t* createStructs(const MatField& field) {
    std::vector<const char*> fieldNames;
    if (field.elements.empty()) {
        for (const std::string& name : field.names) fieldNames.push_back(name.c_str());
    } else {
        // The first element's members name the fields of the whole array, so every element must
        // carry the same names.
        for (const MatField& member : field.elements[0]) fieldNames.push_back(member.name.c_str());
    }
    // Three elements make a 1 x 3 array.
    std::size_t dims[2] = {field.elements.empty() ? 0u : 1u, field.elements.size()};
    matvar_t* array = Mat_VarCreateStruct(field.name.c_str(), 2, dims, fieldNames.data(),
                                          static_cast<unsigned>(fieldNames.size()));
    if (array == nullptr) return nullptr;
    for (std::size_t i = 0; i < field.elements.size(); ++i) {
        for (const MatField& member : field.elements[i]) {
            matvar_t* value = create(member);
            // Freeing the array also frees the members already set in it, so nothing else needs
            // undoing here.
            if (value == nullptr) {
                Mat_VarFree(array);
                return nullptr;
            }
            // From here the array owns value, and freeing the array frees it too.
            Mat_VarSetStructFieldByName(array, member.name.c_str(), i, value);
        }
    }
    return array;
}

// Builds matio's view of a field, descending through structs. The data are not copied: the result
// points into field's text and doubles, which must outlive it, and freeing it leaves them alone.
// Null means that matio could not make a variable.
matvar_t* create(const MatField& field) {
    if (field.kind == MatField::structs) return createStructs(field);
    if (field.kind == MatField::characters) {
        std::size_t dims[2] = {field.text.empty() ? 0u : 1u, field.text.size()};
        return Mat_VarCreate(field.name.c_str(), MAT_C_CHAR, ascii(field.text) ? MAT_T_UINT8 : MAT_T_UTF8, 2, dims,
                             field.text.empty() ? nullptr : const_cast<char*>(field.text.data()), MAT_F_DONT_COPY_DATA);
    }
    std::size_t dims[2] = {field.rows, field.columns};
    return Mat_VarCreate(field.name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims,
                         field.rows * field.columns == 0 ? nullptr : const_cast<double*>(field.data),
                         MAT_F_DONT_COPY_DATA);
}

bool sameShape(const matvar_t* value, std::size_t rows, std::size_t columns) {
    // dims has one entry per dimension, so the rank is checked before two of them are read.
    if (value->rank != 2) return false;
    // An empty array may come back as 0 x 0 or with its one dimension kept.
    if (rows * columns == 0) return value->dims[0] * value->dims[1] == 0;
    return value->dims[0] == rows && value->dims[1] == columns;
}

bool matches(const matvar_t* value, const MatField& field);

// Looks up each expected member by name, so the order of fields in the file does not matter.
bool sameFields(const matvar_t* array, std::size_t index, const std::vector<MatField>& fields) {
    for (const MatField& member : fields) {
        const matvar_t* value = Mat_VarGetStructFieldByName(const_cast<matvar_t*>(array), member.name.c_str(), index);
        if (value == nullptr || !matches(value, member)) return false;
    }
    return true;
}

bool matches(const matvar_t* value, const MatField& field) {
    switch (field.kind) {
        case MatField::doubles: {
            if (value->class_type != MAT_C_DOUBLE || !sameShape(value, field.rows, field.columns)) return false;
            const std::size_t count = field.rows * field.columns;
            // Compares bytes, not numbers: a NaN matches itself, which == would deny, and 0 does
            // not match -0.
            return count == 0 || (value->data != nullptr && value->data_size == 8 &&
                                  std::memcmp(value->data, field.data, count * 8) == 0);
        }
        case MatField::characters: {
            if (value->class_type != MAT_C_CHAR || !sameShape(value, field.text.empty() ? 0 : 1, field.text.size()))
                return false;
            if (field.text.empty()) return true;
            if (value->data == nullptr) return false;
            // Text may come back in one-byte units or as UTF-8; both are compared byte for byte
            // with what was given.
            if (value->data_type == MAT_T_UTF8 || value->data_size == 1)
                return value->nbytes == field.text.size() && std::memcmp(value->data, field.text.data(), field.text.size()) == 0;
            if (value->data_size != 2 || !ascii(field.text)) return true;  // UTF-16 of other text: its shape suffices
            const auto* units = static_cast<const std::uint16_t*>(value->data);
            for (std::size_t i = 0; i < field.text.size(); ++i)
                if (units[i] != static_cast<unsigned char>(field.text[i])) return false;
            return true;
        }
        case MatField::structs:
            if (value->class_type != MAT_C_STRUCT || !sameShape(value, field.elements.empty() ? 0 : 1, field.elements.size()))
                return false;
            for (std::size_t i = 0; i < field.elements.size(); ++i)
                if (!sameFields(value, i, field.elements[i])) return false;
            return true;
    }
    // Reached only when kind is none of the three cases, each of which returns.
    return false;
}

// Ends a save whose error is an errno value. Pass mat only while it is still open: it is closed
// here, before the temporary file is discarded.
int failed(SaveTarget& save, int error, mat_t* mat = nullptr) {
    if (mat != nullptr) Mat_Close(mat);
    reportSaveErrno(save.name(), error);
    discardSave(save);
    return 1;
}

int failedWith(SaveTarget& save, const char* reason, int error = 0) {
    reportSaveFailure(save.name(), reason, error);
    discardSave(save);
    return 1;
}

}  // namespace

namespace standalone {

// Keeps the pointer, not a copy: the doubles must stay alive and unchanged until matSaveStruct
// returns, since they are read for writing and again for the comparison.
MatField matDoubles(const std::string& name, std::size_t rows, std::size_t columns, const double* data) {
    MatField field;
    field.name = name;
    field.rows = rows;
    field.columns = columns;
    field.data = data;
    return field;
}

MatField matText(const std::string& name, const std::string& text) {
    MatField field;
    field.name = name;
    field.kind = MatField::characters;
    field.text = text;
    return field;
}

int matSaveStruct(const char* fileName, const char* name, const std::vector<MatField>& fields) {
    if (fileName == nullptr || fileName[0] == '\0' || name == nullptr) return 1;
    quietMatLibraries();
    SaveTarget save;
    if (!openSaveTarget(fileName, save)) return 1;
    std::uint64_t dataBytes = 0, count = 0;
    measure(fields, dataBytes, count);
    // The total over all fields decides, not the largest one, because the struct is stored as a
    // single variable.
    const mat_ft version = dataBytes >= mat73ThresholdBytes() ? MAT_FT_MAT73 : MAT_FT_MAT5;
    // One 1000 x 1000 double field reserves 8000000 + 65536 + 1024 = 8066560 bytes.
    const std::uint64_t reservation = dataBytes + overheadBytes + count * overheadPerField;
    if (version == MAT_FT_MAT5 && dataBytes + level5::headerBytes > fileSizeLimit()) return failed(save, EFBIG);
    if (!roomFor(save.descriptor(), reservation)) return failed(save, ENOSPC);
    // HDF5 resolves the name it opens: a 7.3 file is written under its temporary name.
    if (version == MAT_FT_MAT73 && !save.nameTemporary()) return failedWith(save, save.failure().c_str(), save.error());
    if (!reserveBytes(save.descriptor(), reservation)) return failed(save, errno);
    // Cleared so that a failure does not report an error left by an earlier call.
    errno = 0;
    mat_t* mat = Mat_CreateVer(save.temporary().c_str(), nullptr, version);
    if (mat == nullptr) return failed(save, errno);
    // Wrapping the fields in a one-element struct lets create and matches treat the variable
    // itself like any nested struct.
    MatField root;
    root.name = name;
    root.kind = MatField::structs;
    root.elements.push_back(fields);
    matvar_t* variable = create(root);
    if (variable == nullptr) return failed(save, ENOMEM, mat);
    errno = 0;
    const int written = Mat_VarWrite(mat, variable, MAT_COMPRESSION_NONE);
    // Saved before Mat_VarFree, which may change errno.
    const int error = errno;
    Mat_VarFree(variable);
    if (written != 0) return failed(save, error != 0 ? error : EIO, mat);
    errno = 0;
    // mat is not handed to failed here: it has already been given to Mat_Close and must not be
    // closed twice.
    if (Mat_Close(mat) != 0) return failed(save, errno != 0 ? errno : EIO);
    giveBackReservation(save.descriptor());
    // The finished file, read back whole and compared.
    mat = Mat_Open(save.temporary().c_str(), MAT_ACC_RDONLY);
    matvar_t* back = mat != nullptr ? Mat_VarRead(mat, name) : nullptr;
    // back is null both when the file does not open and when the variable cannot be read; either
    // fails the save.
    const bool same = back != nullptr && matches(back, root);
    Mat_VarFree(back);
    if (mat != nullptr) Mat_Close(mat);
    if (!same) return failedWith(save, "the file was written incompletely");
    // Reached only after the file read back equal, so a file that differs is never committed.
    return commitSave(save) ? 0 : 1;
}

}  // namespace standalone
