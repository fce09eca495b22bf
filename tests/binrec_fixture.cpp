/*
 * Wraps the reader's three exports in host calls and adds helpers that write input files and work
 * out expected values. A test usually writes a recording with writeRecording or writeSparseFile,
 * passes the path to a call wrapper, and hands the result to returned, which turns the host's
 * matrix into a plain copy. The wrappers share one library handle. describeMatrix and
 * describeWithScipy must yield the same text format, since a test compares the two strings
 * directly.
 */
#include "binrec_fixture.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

namespace binrec_testing {

using testing_support::runHostCall;

const testing_support::LoadedLibrary& binrecLibrary() {
    static const testing_support::LoadedLibrary library("libbinrec.so");
    return library;
}

HostCallResult callGetFileInfo(const std::string& path) {
    auto* call = binrecLibrary().function<BinrecGetFileInfo>("getFileInfo");
    return runHostCall([&] { return call(path.c_str()); });
}

HostCallResult callReadFile(const std::string& path, const char* matFileName) {
    auto* call = binrecLibrary().function<BinrecReadFile>("readFile");
    return runHostCall([&] { return call(path.c_str(), matFileName); });
}

HostCallResult callReadFileEx(const std::string& path, std::int32_t skip, std::int32_t count) {
    auto* call = binrecLibrary().function<BinrecReadFileEx>("readFileEx");
    return runHostCall([&] { return call(path.c_str(), skip, count); });
}

MatrixCopy returned(HostCallResult& result) {
    EXPECT_FALSE(result.outcome.failed) << result.outcome.message;
    EXPECT_NE(result.matrix, nullptr);
    // The checks above only record a failure, because a function that returns a value cannot use
    // ASSERT; returning an empty copy here keeps null away from takeMatrix.
    if (result.matrix == nullptr) return {};
    MatrixCopy copy = testing_support::takeMatrix(result.matrix);
    // The host's matrix is gone by now, so a second call of returned on this result fails the null
    // check instead of using a dead pointer.
    result.matrix = nullptr;
    return copy;
}

std::string describeWithScipy(const std::string& path) {
    std::string output;
    // The single quotes keep spaces in path intact, but a quote inside path would end the argument
    // early. Error output joins the text so that a Python traceback shows in the failure message.
    int status = testing_support::runCommand(
        "/usr/bin/python3 '" + testing_support::sourceDir() + "/tests/read_mat.py' scipy '" + path + "' 2>&1", &output);
    EXPECT_EQ(status, 0) << output;
    return output;
}

std::string describeMatrix(const MatrixCopy& matrix) {
    std::string text = "data " + std::to_string(matrix.rows) + "x" + std::to_string(matrix.columns) + "\n";
    char hex[64];
    for (double value : matrix.values) {
        std::snprintf(hex, sizeof hex, "%a\n", value);
        text += hex;
    }
    return text;
}

std::string BinrecTest::writeRecording(const std::string& name, const SampleLayout& layout) const {
    std::string path = dir.file(name);
    testing_support::writeBytes(path, encodeRecording(layout));
    return path;
}

std::string BinrecTest::writeSparseFile(const std::string& name, const std::vector<unsigned char>& head,
                                        std::int64_t fileSize, const std::vector<Patch>& patches) const {
    std::string path = dir.file(name);
#ifdef _WIN32
    // The file's end set first: the system does not write the bytes before it (Wine leaves a sparse file).
    int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return path;
    bool written = ::_chsize_s(fd, fileSize) == 0;
    auto writeAt = [fd](const std::vector<unsigned char>& bytes, std::int64_t position) {
        return _lseeki64(fd, position, SEEK_SET) == position &&
               _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
    };
    written = written && writeAt(head, 0);
    for (const Patch& patch : patches) written = written && writeAt(patch.bytes, patch.position);
    EXPECT_TRUE(written) << path;
    ::_close(fd);
    return path;
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0) return path;
    // Extending with ftruncate makes the gaps read as zeros. fileSize is no upper limit: a patch
    // that reaches past it makes the file longer. After one failed or short write the rest are
    // skipped.
    bool written = ::ftruncate(fd, static_cast<off_t>(fileSize)) == 0;
    written = written && ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    for (const Patch& patch : patches) {
        written = written && ::pwrite(fd, patch.bytes.data(), patch.bytes.size(), static_cast<off_t>(patch.position)) ==
                                 static_cast<ssize_t>(patch.bytes.size());
    }
    EXPECT_TRUE(written) << path;
    ::close(fd);
    return path;
#endif
}

SampleLayout makeLayout(std::uint16_t rateDivisor, const std::vector<ChannelData>& channels) {
    SampleLayout layout;
    layout.rateDivisor = rateDivisor;
    for (const ChannelData& channel : channels) {
        addChannel(layout, channel.widthCode, channel.dividerA, channel.dividerB, channel.values);
    }
    return layout;
}

std::vector<std::int64_t> counting(std::int64_t n, std::int64_t start) {
    std::vector<std::int64_t> values(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = start + i;
    return values;
}

double expandedAt(const std::vector<std::int64_t>& samples, std::int64_t divider, std::int64_t position) {
    if (samples.empty()) return 0.0;
    // With samples {7, 9} and divider 2, positions 0 to 3 give indexes 0, 0, 1, 1; position 4
    // gives index 2, which is held at 1 and returns 9. The divider must not be 0.
    std::size_t index = static_cast<std::size_t>(position / divider);
    if (index >= samples.size()) index = samples.size() - 1;
    return static_cast<double>(samples[index]);
}

}  // namespace binrec_testing
