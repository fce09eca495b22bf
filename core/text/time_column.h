// The time column of a text recording: row r holds the time of row r in
// milliseconds, summed from 0 by repeated addition of the step in double
// precision, so that late rows can differ from r x step in the last bits.
#ifndef CORE_TEXT_TIME_COLUMN_H
#define CORE_TEXT_TIME_COLUMN_H

#include <cstdint>

// The step in milliseconds for a sampling interval in microseconds: the
// rate (samples per second) first, then the milliseconds per sample.
inline double textTimeStep(std::int32_t samplingInterval) noexcept { return 1000.0 / (1000000.0 / samplingInterval); }

inline void fillTimeColumn(double* time, std::int64_t rows, std::int32_t samplingInterval) noexcept {
    const double step = textTimeStep(samplingInterval);
    double t = 0.0;
    for (std::int64_t r = 0; r < rows; ++r) {
        time[r] = t;
        t = t + step;
    }
}

#endif
