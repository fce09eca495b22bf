// The export of the text recording reader: the reading code's header,
// channel list and parser with the host's working buffer, hand-off and
// fatal messages.
#include <cstdint>

#include "core/text/channel_list.h"
#include "core/text/data_parser.h"
#include "core/input_file.h"
#include "core/text/text_header.h"
#include "core/text/time_column.h"
#include "failure_messages.h"
#include "host_boundary/export_ending.h"
#include "host_boundary/fatal_error.h"
#include "host_boundary/result_buffer.h"
#include "messages.h"
#include "runtime/input_identity.h"
#include "runtime/large_buffer.h"
#include "runtime/worker_threads.h"
#include "txtrec.h"

namespace {

// The call's working state between the data file and the host matrix.
struct TextState {
    InputFile data;
    DoubleBuffer buffer;
    ChannelList channels;

    static void closeInput(void* state) noexcept { static_cast<TextState*>(state)->data.close(); }
    static void release(void* state) noexcept {
        auto& text = *static_cast<TextState*>(state);
        text.buffer.reset();
        text.channels.release();
    }
};

mxArray* failed(const ReadFailure& failure, FatalError& fatal) noexcept {
    recordFailureMessage(failure, fatal);
    return nullptr;
}

// Everything of the call but raising its fatal error: every buffer and
// stream is released when this returns. Not noexcept: an error the host
// raises inside one of its calls must pass through to the host.
mxArray* readTextRecording(const char* headerFileName, const char* matFileName, const char* channelList,
                           FatalError& fatal) {
    ReadFailure failure;
    HeaderInfo header;
    if (!readHeaderFile(headerFileName, header, failure)) return failed(failure, fatal);
    const char* const inputs[] = {headerFileName, header.dataPath.data};
    if (refersToInputFile(matFileName, inputs, 2)) {
        // Before the data file is read or anything written: the save would destroy an input.
        formatFatal(fatal, txtrec_messages::saveOverInput, matFileName);
        return nullptr;
    }
    TextState state;
    if (!splitChannelList(channelList, state.channels, failure)) return failed(failure, fatal);
    // Columns: the time column, then one per listed name, or one per channel of the header.
    long long columns = 1 + (state.channels.count > 0 ? static_cast<long long>(state.channels.count) : header.channelCount);
    std::int32_t rows = header.dataPoints;
    std::int32_t samplingInterval = header.samplingInterval;

    state.data.descriptor = openInputFile(header.dataPath.data, RECREAD_FILE_DATA, failure);
    if (!state.data.isOpen()) return failed(failure, fatal);
    header.dataFileName.release();
    header.dataPath.release();

    state.buffer = allocateResultBuffer(rows, columns, 0, fatal);
    if (!state.buffer) return nullptr;
    prepareForWriting(state.buffer.get(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * sizeof(double),
                      callThreadCount());
    fillTimeColumn(state.buffer.get(), rows, samplingInterval);

    if (!parseDataFile(state.data.descriptor, state.channels, static_cast<std::size_t>(rows),
                       static_cast<std::size_t>(columns), state.buffer.get(), ParsePlan{callThreadCount()}, failure)) {
        return failed(failure, fatal);
    }

    const BufferCopy copy{state.buffer.get(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns),
                          state.buffer.get_deleter().bytes};
    return endExport(ExportState{&TextState::closeInput, &TextState::release, &state}, rows,
                     static_cast<std::int32_t>(columns), copyFill(copy), matFileName, fatal);
}

}  // namespace

extern "C" TXTREC_EXPORT mxArray* readFile(const char* headerFileName, const char* matFileName,
                                           const char* channelList) {
    return runExport([&](FatalError& fatal) { return readTextRecording(headerFileName, matFileName, channelList, fatal); });
}
