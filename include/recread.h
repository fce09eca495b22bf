/* recread.h -- the reading core of the recording readers, librecread.
 *
 * librecread reads the two kinds of measurement recording that libbinrec
 * and libtxtrec hand to a numerical host, without any host: it fills memory
 * that the caller owns, writes nothing to any console, and reports every
 * failure as a status code. libbinrec and libtxtrec are built on it, so
 * every cell it writes is bit for bit the cell of their exports.
 *
 * Two kinds of recording, one handle type each:
 *
 *   - recread_binary: a binary multichannel recording whose channels run at
 *     divisors of one base rate. Every channel is brought onto the base
 *     rate's time base by repeating each sample of a slower channel and is
 *     padded with its last sample to the longest channel's length.
 *   - recread_text: a text recording, a key=value header file naming a text
 *     data file that holds one line per channel (its name, then its values).
 *
 * A result is a matrix of doubles in column-major order: one row per sample
 * instant, column 0 the time in milliseconds, then one column per channel.
 * The caller chooses where each column goes (a column stride in doubles),
 * so results can be written straight into a numpy array, a host matrix or
 * any buffer of the caller's.
 *
 * Handles. An open call returns a status and, in *handle, a handle, even
 * when opening failed (as sqlite3_open does): the handle then holds the
 * error's detail (recread_binary_error), and must be closed like any other.
 * Only when not even the handle can be allocated is *handle set to NULL (the
 * status is then RECREAD_E_NO_MEMORY or RECREAD_E_REFUSED). A handle whose
 * open failed accepts only the error, close and progress functions; every
 * other call on it returns its open status again.
 *
 * Errors. Every function that can fail returns a recread_status, RECREAD_OK
 * (0) on success. The last failure of a handle stays in it with its detail
 * until the next call on that handle that can fail: the errno of the failed
 * system call, the channel, the header key, the file's path and role, what
 * memory could not be had. recread_strerror gives a code's text. Codes are
 * never renumbered; new codes get new numbers.
 *
 * Threads. A call may use worker threads internally (the environment
 * variable RECREAD_THREADS, 1 to 64, sets how many at most; the default
 * follows the machine's cores); the progress callback is only ever called
 * on the thread that made the call, and every worker has ended when a call
 * returns. Results never depend on the number of threads. Different handles
 * may be used from different threads at once; one handle is used by one
 * thread at a time.
 *
 * Memory. The core's own memory (working buffers, read blocks, channel
 * lists, the handles) is asked for through the allocation hook of the host
 * runtime when the process has one (an allocation it refuses is
 * RECREAD_E_REFUSED; tests refuse allocations so) and checked against the
 * memory the process can have, so that an allocation beyond it is
 * RECREAD_E_NO_MEMORY instead of a kill by the kernel.
 *
 * Strings are NUL-terminated 8-bit strings, passed to the system as they
 * are (paths) and compared as the readers compare them (channel names: the
 * letters A to Z ignoring case, every other byte exactly).
 *
 * No function lets a C++ exception out. Link with -lrecread (pkg-config
 * recread); the header is plain C99 and C++.
 */
#ifndef RECREAD_H
#define RECREAD_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(RECREAD_BUILDING_DLL)
#define RECREAD_API __declspec(dllexport)
#elif defined(__GNUC__)
#define RECREAD_API __attribute__((visibility("default")))
#else
#define RECREAD_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define RECREAD_VERSION "1.0.0"
#define RECREAD_VERSION_NUMBER 0x010000 /* major << 16 | minor << 8 | patch */

/* The version of the library actually loaded, "1.0.0". */
RECREAD_API const char* recread_version(void);

/* ---- Status codes ------------------------------------------------------ */

typedef enum recread_status {
    RECREAD_OK = 0,

    /* Files. The detail names the file (path, role) and the system's errno. */
    RECREAD_E_OPEN = 1,        /* the file cannot be opened (ENOENT, EACCES, ...) */
    RECREAD_E_NOT_REGULAR = 2, /* a folder, FIFO, device or socket: no recording (errno EISDIR for a folder) */
    RECREAD_E_READ = 3,        /* a read of the file failed (EIO, ...) */

    /* Binary recordings. */
    RECREAD_E_HEADER_TRUNCATED = 10, /* fewer than the header's 36 bytes */
    RECREAD_E_TABLE_TRUNCATED = 11,  /* the channel table ends early; value: descriptors announced */
    RECREAD_E_WIDTH_CODE = 12,       /* channel: width code 3 or more (value: the code) */
    RECREAD_E_SCAN_DIVIDER = 13,     /* channel: a scan divider of 0 */
    RECREAD_E_BLOCK_UNREADABLE = 14, /* channel: its data block cannot be read (errno when a read failed) */
    RECREAD_E_CHANGED = 15,          /* channel: its samples are no longer in the file, which changed since the
                                        handle was opened (recread_binary_file_state); value: its size now */

    /* Text recordings: the header's required keys, each absent or invalid
     * (0, not a number, or for DataPoints and NumberOfChannels negative).
     * key: the key's name. Checked in this order. */
    RECREAD_E_NO_DATA_FILE = 20,         /* no DataFile line */
    RECREAD_E_SAMPLING_INTERVAL = 21,    /* SamplingInterval */
    RECREAD_E_DATA_POINTS = 22,          /* DataPoints */
    RECREAD_E_NUMBER_OF_CHANNELS = 23,   /* NumberOfChannels */

    /* Memory. what: what it was for; value: the bytes asked for. */
    RECREAD_E_NO_MEMORY = 30, /* not to be had, or beyond what the process can have */
    RECREAD_E_REFUSED = 31,   /* refused by the host's allocation hook */

    /* The caller. */
    RECREAD_E_ARGUMENT = 40,  /* a null pointer, rows or a column outside the recording, a stride too small, ... */
    RECREAD_E_WRONG_KIND = 41,/* not a recording of this kind (recread_identify) */
    RECREAD_E_CANCELLED = 42  /* the progress callback asked to stop */
} recread_status;

/* Which file a status concerns. */
typedef enum recread_file_role {
    RECREAD_FILE_NONE = 0,
    RECREAD_FILE_RECORDING = 1, /* a binary recording */
    RECREAD_FILE_HEADER = 2,    /* a text recording's header file */
    RECREAD_FILE_DATA = 3       /* a text recording's data file */
} recread_file_role;

/* The text of a code, such as "cannot open the file"; never NULL (an
 * unknown code gives "unknown status"). Static storage. */
RECREAD_API const char* recread_strerror(int status);

/* A failure with its detail. The strings belong to the handle and stay
 * valid until the next call on it that can fail, or its close. */
typedef struct recread_error {
    int status;          /* recread_status; RECREAD_OK when the last call succeeded */
    int system_error;    /* errno of the failed system call, 0 when none */
    int file;            /* recread_file_role */
    int channel;         /* the channel concerned, counted from 1; 0 when none */
    long long value;     /* the width code, the descriptors announced, the bytes asked for, or the argument refused */
    const char* path;    /* the file concerned, as opened; NULL when none */
    const char* key;     /* the header key (RECREAD_E_NO_DATA_FILE .. RECREAD_E_NUMBER_OF_CHANNELS); else NULL */
    const char* what;    /* RECREAD_E_NO_MEMORY and RECREAD_E_REFUSED: what the memory was for; else NULL */
} recread_error;

/* One line describing a failure with its detail, such as "cannot open the
 * file /data/a.bin: No such file or directory" or "channel 3: unsupported
 * width code 5", written to buffer (always NUL-terminated when size > 0).
 * Returns the length the full text needs, as snprintf does. */
RECREAD_API size_t recread_describe_error(const recread_error* error, char* buffer, size_t size);

/* ---- Progress ---------------------------------------------------------- */

/* Called on the calling thread, between pieces of a read: done out of total
 * units of work (bytes read and cells written; total stays the same during
 * one call). A non-zero return stops the read, which then returns
 * RECREAD_E_CANCELLED; what was written until then is unspecified. */
typedef int (*recread_progress_fn)(void* user, uint64_t done, uint64_t total);

/* ---- Memory -------------------------------------------------------------- */

/* Bytes this process can still have before the system refuses memory or
 * ends the process: the tighter of its control group's limit (v2 or v1, at
 * every level) less what the group uses, and the system's available memory
 * plus free swap. UINT64_MAX when nothing can be told. For callers that
 * allocate a result themselves and want a clear error instead of a kill. */
RECREAD_API uint64_t recread_available_memory(void);

/* ---- What a file is ------------------------------------------------------ */

typedef enum recread_kind {
    RECREAD_KIND_UNKNOWN = 0,
    RECREAD_KIND_BINARY = 1,     /* a header and channel table the binary reader accepts */
    RECREAD_KIND_TEXT_HEADER = 2, /* a text header: extension .hdr (any case), or a first line
                                     after any [section] lines that starts with one of its keys and "=" */
    RECREAD_KIND_TEXT_DATA = 3    /* a text recording's data file: neither of the above, and the header
                                     beside it of the same name (NAME.hdr or NAME.HDR for NAME.EXT)
                                     names it (the same file) as its DataFile */
} recread_kind;

/* What path holds, from its name and its first bytes (and for a data file,
 * the header beside it); reads no samples. A consumer whose read failed asks
 * it to tell the user what the file is instead of calling it damaged. */
RECREAD_API int recread_identify(const char* path);

/* ---- Binary recordings --------------------------------------------------- */

typedef struct recread_binary recread_binary;

typedef struct recread_binary_info {
    int32_t base_rate;     /* rows per second of the result */
    int32_t rate_divisor;  /* as stored in the header */
    int32_t channels;      /* 0 to 255 */
    int32_t truncated;     /* channels whose file holds fewer samples than they declare */
    int64_t rows;          /* the longest channel's samples: the row count of a full read */
    int64_t file_size;     /* bytes */
} recread_binary_info;

typedef struct recread_channel_info {
    int32_t width;             /* bytes per sample: 1, 2 or 4 */
    int32_t width_code;        /* as stored: width = 2 ^ width_code */
    int32_t divider_a;         /* as stored */
    int32_t divider_b;         /* as stored */
    int32_t scan_divider;      /* divider_a * divider_b: rows covered by each sample */
    int32_t truncated;         /* 1 when samples < declared_samples */
    double rate;               /* samples per second: base_rate / scan_divider */
    int64_t samples;           /* whole samples the file holds */
    int64_t declared_samples;  /* data_length / width */
    uint32_t data_offset;      /* as stored: from the start of the data area */
    uint32_t data_length;      /* as stored: bytes */
    int64_t data_position;     /* of the block, from the start of the file */
} recread_channel_info;

/* Opens a binary recording and reads its header and channel table. */
RECREAD_API int recread_binary_open(const char* path, recread_binary** handle);
/* The same for an open file descriptor of a regular file, read with
 * positioned reads (its offset is neither used nor moved; on Windows the
 * handle reads through a descriptor of its own to the same file). With
 * close_fd non-zero the handle closes it, also when opening fails. */
RECREAD_API int recread_binary_open_fd(int fd, int close_fd, recread_binary** handle);
/* Releases everything of the handle. NULL is accepted. */
RECREAD_API void recread_binary_close(recread_binary* handle);

/* The handle's last failure. NULL: why the last handle this thread asked
 * for could not be allocated (RECREAD_E_NO_MEMORY or RECREAD_E_REFUSED). */
RECREAD_API const recread_error* recread_binary_error(const recread_binary* handle);
/* The recording's figures. On a handle whose open failed after the header
 * was read (RECREAD_E_TABLE_TRUNCATED, RECREAD_E_WIDTH_CODE,
 * RECREAD_E_SCAN_DIVIDER), fills what the header tells (base_rate,
 * rate_divisor, channels, file_size; the rest 0) and returns that status. */
RECREAD_API int recread_binary_info_get(const recread_binary* handle, recread_binary_info* info);
/* index from 0 to channels - 1. */
RECREAD_API int recread_binary_channel(const recread_binary* handle, int32_t index, recread_channel_info* info);
/* A file as the system tells it: what tells whether it changed. */
typedef struct recread_file_state {
    int64_t size;         /* bytes */
    int64_t modified_ns;  /* the last modification, nanoseconds since 1970 */
    uint64_t device;      /* st_dev; on Windows the volume's serial number */
    uint64_t inode;       /* st_ino; on Windows the file's index on its volume */
} recread_file_state;

/* The recording's file as it was when the handle was opened (opened) and
 * as it is now (now: the file the handle reads; its size and time now),
 * and *changed 1 when it changed since (another size or modification
 * time), else 0; any of them may be NULL. RECREAD_E_READ (errno) when the
 * system cannot tell. A read that needs samples no longer in the file fails
 * with RECREAD_E_CHANGED; rows whose samples are still there are read. */
RECREAD_API int recread_binary_file_state(const recread_binary* handle, recread_file_state* opened,
                                          recread_file_state* now, int* changed);

/* Makes the handle stand for the recording as it was when its file had the
 * state expected (given by recread_binary_file_state, in this process or
 * another, such as where a task of a dask graph was made): when the file is
 * now another one (another inode; the device is not compared, since the same
 * file reached from another machine has another), RECREAD_E_CHANGED, the
 * handle unchanged. Otherwise, when its size differs, the handle's figures
 * (rows, samples, truncated channels) become those of a file of the
 * expected size, and the handle counts as opened in the expected state: a
 * read of rows whose samples are no longer there fails with
 * RECREAD_E_CHANGED, rows still there are read as they were. */
RECREAD_API int recread_binary_expect(recread_binary* handle, const recread_file_state* expected);

/* Replaces the handle's progress callback; fn NULL: none. */
RECREAD_API void recread_binary_set_progress(recread_binary* handle, recread_progress_fn fn, void* user);

/* How the time column of a window is computed. Both sum a fixed step
 * (1000 / base_rate ms) in double precision, so late rows differ from
 * row * step in the last bits:
 *   RECREAD_TIME_WINDOW: from first * step, as the windowed read readFileEx
 *     of libbinrec gives for a window starting at first;
 *   RECREAD_TIME_RECORDING: the times of the full read readFile, summed from
 *     row 0, whatever the window; consecutive windows continue the sum
 *     where the last one ended, so reading a recording window by window
 *     costs no more than reading it whole. */
#define RECREAD_TIME_WINDOW 0
#define RECREAD_TIME_RECORDING 1

/* Rows first .. first + count - 1 of the columns listed in columns
 * (column_count entries: 0 the time column, c from 1 to channels the
 * channel c - 1; in any order, repeats allowed; columns NULL: all columns,
 * 0 to channels, column_count ignored) into destination: the k-th column
 * listed at destination + k * stride, stride >= count (enough: stride >=
 * the rows written). first and count must not be negative; a window
 * reaching past the last row is cut there, as a slice is: *rows_read (when
 * not NULL) tells the rows written, max(0, min(count, rows - first)), and
 * is 0 after a failure; the memory of rows past them is not touched (and
 * destination may be NULL when nothing is written). time:
 * RECREAD_TIME_WINDOW or RECREAD_TIME_RECORDING. The cost follows the
 * window and the columns listed, not the recording. */
RECREAD_API int recread_binary_read(recread_binary* handle, int64_t first, int64_t count, const int32_t* columns,
                                    int32_t column_count, double* destination, size_t stride, int time,
                                    int64_t* rows_read);

/* ---- Text recordings ----------------------------------------------------- */

typedef struct recread_text recread_text;

typedef struct recread_text_info {
    int32_t channels;           /* NumberOfChannels */
    int32_t data_points;        /* DataPoints: samples per channel, the rows of a read */
    int32_t sampling_interval;  /* SamplingInterval, microseconds */
    int32_t reserved;
    double step_ms;             /* the time column's step: 1000 / (1000000 / sampling_interval) */
    const char* data_file;      /* the DataFile value as written (may be empty) */
    const char* data_path;      /* where the data file is looked for: beside the header */
    const char* header_path;    /* as given to recread_text_open */
} recread_text_info;

/* One line of the data file, as the reader reads it. */
typedef struct recread_text_line {
    int64_t number;        /* 1-based line number in the file */
    int64_t offset;        /* byte offset of the line's start */
    const char* name;      /* the line's channel name as the reader looks it up (carriage returns left out, commas
                              as full stops, at most 1 MiB), not NUL-terminated; NULL when the line starts with a
                              blank. Valid until the next scan, a read that replaces the lines, or the close. */
    size_t name_length;
    int64_t values;        /* values the reader takes from the line (tokens ended by a blank or the file's end) */
} recread_text_line;

/* Something in the data file that the reader reads other than it appears. */
typedef enum recread_issue_kind {
    RECREAD_ISSUE_DROPPED = 0,       /* a value directly before the line feed: dropped */
    RECREAD_ISSUE_TAB_SEPARATED = 1, /* values joined by tabs: only the first number counts */
    RECREAD_ISSUE_NOT_A_NUMBER = 2   /* a value that is no number, or only starts with one */
} recread_issue_kind;

typedef struct recread_text_issue {
    int kind;              /* recread_issue_kind */
    int64_t line;          /* 1-based */
    int64_t column;        /* 1-based byte in the line where the token starts */
    int64_t value_index;   /* 1-based among the line's tokens after the name */
    const char* text;      /* the token's first bytes (at most 40; commas as full stops), not NUL-terminated;
                              valid during the callback only */
    size_t length;
} recread_text_issue;

/* Called for each issue in file order; non-zero stops the scan (RECREAD_OK). */
typedef int (*recread_issue_fn)(void* user, const recread_text_issue* issue);

/* Opens a text recording by its header file, reads the header and checks
 * its required keys; the data file is not opened yet. */
RECREAD_API int recread_text_open(const char* header_path, recread_text** handle);
/* The same for an open file descriptor of the header file, a regular file
 * read from its start with positioned reads (its offset is neither used nor
 * moved; on Windows the handle reads through a descriptor of its own to the
 * same file where it can). header_path (may be NULL) names the header: its
 * data file is looked for beside it, and it is the info's header_path and
 * the path of a failure of the header; with NULL the DataFile value is the
 * data file's path as it is. With close_fd non-zero the handle closes fd
 * once the header is read, also when opening fails. */
RECREAD_API int recread_text_open_fd(int fd, const char* header_path, int close_fd, recread_text** handle);
RECREAD_API void recread_text_close(recread_text* handle);
/* The handle's last failure. NULL: why the last handle this thread asked
 * for could not be allocated (RECREAD_E_NO_MEMORY or RECREAD_E_REFUSED). */
RECREAD_API const recread_error* recread_text_error(const recread_text* handle);
RECREAD_API int recread_text_info_get(const recread_text* handle, recread_text_info* info);
RECREAD_API void recread_text_set_progress(recread_text* handle, recread_progress_fn fn, void* user);

/* Scans the data file once, allocating no result: its lines (those with a
 * name or values) become available through recread_text_line_count and
 * recread_text_line_get, and with issues given, each issue is reported to it
 * (slower: every value is looked at). A later scan replaces the lines. A
 * scan stopped by issues keeps the lines found up to there; a failed scan
 * keeps none. Progress: bytes scanned out of the file's size. */
RECREAD_API int recread_text_scan(recread_text* handle, recread_issue_fn issues, void* user);
/* Lines found by the last scan or by the read that gave them (0 before any). */
RECREAD_API int64_t recread_text_line_count(const recread_text* handle);
RECREAD_API int recread_text_line_get(const recread_text* handle, int64_t index, recread_text_line* line);

/* The columns after the time column that channel_list selects: the number
 * of names in it (channel names joined by colons; a run of colons is one
 * separator and colons at either end are ignored; duplicates count), or,
 * with no name (NULL, "", ":::"), the header's channel count. -1 for a NULL
 * handle or one whose open failed. */
RECREAD_API int64_t recread_text_columns(const recread_text* handle, const char* channel_list);

/* The name that selects column (1 to recread_text_columns) of channel_list:
 * *name points into channel_list itself (not NUL-terminated), *length its
 * bytes. With no name in channel_list (every channel in the file's order),
 * *name is NULL and *length 0: the line names of recread_text_line_get tell
 * what the file holds. */
RECREAD_API int recread_text_column_name(const recread_text* handle, const char* channel_list, int64_t column,
                                         const char** name, size_t* length);

/* The whole result, as the text reader's readFile gives it: data_points rows
 * of 1 + recread_text_columns(channel_list) columns, column 0 the time, then
 * the channels listed in that order (or every channel in the file's order
 * when channel_list names none), column-major: column k at destination +
 * k * data_points. Cells the data file does not fill are 0. Progress:
 * bytes parsed out of the data file's size. A successful read leaves the
 * handle the lines that a scan made now (without issues) would find, of
 * the data file as the read opened it (recread_text_file_state's
 * scanned), which recread_text_shortfall_get and recread_text_read_column
 * then use as a scan's, so that no second pass is needed; the handle's
 * lines stay as they were when they are already those of that file, when
 * the memory for new ones cannot be had, and when the read fails. */
RECREAD_API int recread_text_read(recread_text* handle, const char* channel_list, double* destination);

/* One column of what recread_text_read(handle, channel_list, ...) gives,
 * bit for bit (column 0 the time, 1 to recread_text_columns the channels):
 * data_points doubles into destination. Parses only the lines that write
 * into that column, found by a scan or read (recread_text_read) before, or
 * by a scan made now if there was none, the last scan was stopped or the
 * data file changed since. Progress: bytes
 * of those lines parsed; with a scan made now, bytes scanned and parsed out
 * of twice the data file's size. */
RECREAD_API int recread_text_read_column(recread_text* handle, const char* channel_list, int64_t column,
                                         double* destination);

/* ---- What a text read's result does not tell ------------------------------ */

/* The cells that the data file leaves short in the result of
 * recread_text_read(handle, channel_list, ...) and so in each of its
 * columns (recread_text_read_column), found from its lines as a scan finds
 * them: those of the last scan or read (recread_text_read), or of a scan
 * made now when there were none, the scan was stopped, or the data file
 * changed since (another size, modification time or file), so that a file
 * cut while it was read is told. A channel line
 * is a named line with the nameless lines after it, whose values continue
 * it. */
typedef struct recread_text_shortfall {
    int32_t channels;      /* NumberOfChannels */
    int32_t data_points;   /* DataPoints */
    int64_t lines;         /* named lines of the data file */
    int64_t short_lines;   /* channel lines short of values: recread_text_short_line_get 0 to short_lines - 1 */
    int64_t unknown_names; /* listed names no line has: recread_text_unknown_name_get 0 to unknown_names - 1 */
    int64_t cells;         /* the cells after the time column: data_points x the columns */
    int64_t zero_cells;    /* without a channel list: the cells at the result's end that no value of the file
                              fills (its values ran out); with one: -1 (see short lines and unknown names) */
} recread_text_shortfall;

/* A channel line that holds fewer than DataPoints values and writes into
 * the result: without a channel list, one of the first NumberOfChannels
 * named lines; with one, the line of a listed name (its first listing)
 * with the most values (a line writes into the first listed name it
 * matches) when even that holds fewer. */
typedef struct recread_text_short_line {
    int64_t line;          /* the named line's 1-based number */
    const char* name;      /* its name as recread_text_line gives it, not NUL-terminated; valid until the next scan,
                              shortfall, read that replaces the lines, or close */
    size_t name_length;
    int64_t values;        /* values of the channel line */
    int64_t column;        /* the column it fills: its place among the named lines, or the listed name's column
                              (1 to recread_text_columns) */
} recread_text_short_line;

/* The data file as the last scan or read that gave the handle its lines
 * found it (scanned; zeros before any, or after a scan stopped by issues)
 * and as it is now (now), and *changed 1 when it is another file or has
 * another size or modification time than then (0 before any scan); any of
 * them may be NULL. The failures of opening the
 * data file (RECREAD_E_OPEN, ...). */
RECREAD_API int recread_text_file_state(recread_text* handle, recread_file_state* scanned, recread_file_state* now,
                                        int* changed);

/* The shortfall of a read of channel_list (as recread_text_read takes it)
 * into *shortfall; its entries stay in the handle until the next scan,
 * shortfall or close. Progress: bytes scanned, when a scan is made. */
RECREAD_API int recread_text_shortfall_get(recread_text* handle, const char* channel_list,
                                           recread_text_shortfall* shortfall);
/* index from 0 to short_lines - 1 of the last shortfall. */
RECREAD_API int recread_text_short_line_get(const recread_text* handle, int64_t index, recread_text_short_line* line);
/* The column (1 to recread_text_columns) of channel_list, in the last
 * shortfall, of the index-th listed name that no line has (its first
 * listing, names that differ in case apart; recread_text_column_name gives
 * the name). */
RECREAD_API int recread_text_unknown_name_get(const recread_text* handle, int64_t index, int64_t* column);

#ifdef __cplusplus
}
#endif

#endif
