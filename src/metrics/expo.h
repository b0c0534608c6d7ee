// The text exposition format of Prometheus (version 0.0.4): the writer of
// metric families and their samples, and the one list of Quill's metric
// names (the vocabulary every exposition takes its names from).
//
// Invariants:
//  - A family is announced (# HELP, # TYPE) when its first sample is
//    written; callers write the samples of one family together.
//  - Label values pass the text rule (text.h) and are then escaped
//    (backslash, double quote, line feed), so every line is valid UTF-8.
//  - Integer values are written as decimal integers, up to 2^64 - 1 and
//    beyond for byte counts made of words: Prometheus reads them as floats,
//    exactly below 2^53.
//  - The writer owns its line buffer (grown by realloc: a line may be long);
//    the stream is borrowed. Output goes out in pieces of about 64 KiB, and
//    at mxFinish.
#ifndef QUILL_METRICS_EXPO_H
#define QUILL_METRICS_EXPO_H

#include <cstddef>
#include <cstdint>
#include <string_view>

struct OutputStream;
struct Sbuf;

enum MxType {
    MX_GAUGE = 0,
    MX_COUNTER = 1,
};

struct MxMetric {
    std::string_view name; // quill_..., counters end in _total
    int type;              // MxType
    const char* help;
};

// The vocabulary: every metric any exposition writes, by index.
enum MxId {
    MX_BUILD_INFO,
    MX_HOST_INFO,
    MX_SCRAPE_DURATION,
    MX_SCRAPE_ERRORS,
    MX_ADAPTER_INFO,
    MX_PORT_INFO,
    MX_PORT_UP,
    MX_PORT_STATE,
    MX_PORT_SPEED,
    MX_PORT_SUPPORTED_SPEED,
    MX_PORT_MAX_FRAME,
    MX_PORT_STATS_AVAILABLE,
    MX_PORT_RESET_TIME,
    MX_PORT_TX_FRAMES,
    MX_PORT_RX_FRAMES,
    MX_PORT_TX_BYTES,
    MX_PORT_RX_BYTES,
    MX_PORT_LIP,
    MX_PORT_NOS,
    MX_PORT_ERROR_FRAMES,
    MX_PORT_DUMPED_FRAMES,
    MX_PORT_LINK_FAILURES,
    MX_PORT_LOSS_OF_SYNC,
    MX_PORT_LOSS_OF_SIGNAL,
    MX_PORT_PRIMITIVE_SEQ_ERRORS,
    MX_PORT_INVALID_TX_WORDS,
    MX_PORT_INVALID_CRC,
    MX_TARGET_INFO,
    MX_TARGET_UP,
    MX_TARGET_MAPPED_LUNS,
    MX_LUN_INFO,
    MX_LUN_PATHS,
    MX_LUN_PATHS_UP,
    MX_LUN_ADAPTER_PORTS,
    MX_LUN_FABRICS,
    MX_LUN_TARGET_PORTS,
    MX_LUN_SPOF,
    MX_LUNS,
    MX_SWITCH_INFO,
    MX_SWITCH_PORTS,
    MX_TARGET_INQUIRY_INFO,
    MX_LUN_CAPACITY,
    MX_COUNT
};

extern const MxMetric mxMetrics[MX_COUNT];

// One label of a sample; the value is a text of any bytes.
struct MxLabel {
    std::string_view name;
    std::string_view value;
};

// A growing run of bytes (not NUL-terminated), malloc'd.
struct MxText {
    char* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
};
// Appends n bytes; false, with nothing appended, when memory is short.
bool mxTextPut(MxText* t, const char* bytes, size_t n);
void mxTextFree(MxText* t);
// Makes room for n more bytes at once; false when memory is short.
bool mxTextReserve(MxText* t, size_t n);

struct MxWriter {
    OutputStream* os; // borrowed
    MxText buf;       // owned: lines not yet written
    uint64_t bytes;   // bytes handed to the stream so far
    uint64_t samples; // samples written
    int failed;       // set when memory ran short (the output is cut)
    int family;       // family of the last sample, -1 before the first
};

// Null when memory is short.
MxWriter* mxCreate(OutputStream* os);
// Writes what is buffered, then frees the writer (not the stream).
void mxDestroy(MxWriter* w);
// Hands the buffered lines to the stream and flushes it.
void mxFinish(MxWriter* w);

// One sample of family `id` with `count` labels. The family's # HELP and
// # TYPE lines go out before its first sample (a family without samples
// writes nothing); the caller writes all samples of a family together.
void mxSample(MxWriter* w, int id, const MxLabel* labels, size_t count, uint64_t value);
void mxSampleWide(MxWriter* w, int id, const MxLabel* labels, size_t count, unsigned __int128 value);
void mxSampleFloat(MxWriter* w, int id, const MxLabel* labels, size_t count, double value);

// Labels written once for many samples: mxRenderLabels appends
// {name="value",...} (nothing for count 0) to out (false when memory is
// short), and mxSampleRendered writes a sample with such a text (not
// empty) followed by `count` more labels.
bool mxRenderLabels(MxText* out, const MxLabel* labels, size_t count);
void mxSampleRendered(MxWriter* w, int id, std::string_view rendered, const MxLabel* more, size_t count,
                      uint64_t value);

// Appends a label value: the text rule, then the escapes. -1 when memory
// is short.
int mxAppendLabelValue(Sbuf* out, std::string_view text);
// Appends the escaped form of a text that is already clean.
int mxAppendEscaped(Sbuf* out, std::string_view clean);
// Appends the decimal digits of an unsigned number.
int mxAppendWide(Sbuf* out, unsigned __int128 value);

#endif
