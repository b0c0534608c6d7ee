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
//    at metrics_finishWriter.
#ifndef QUILL_METRICS_EXPO_INTERNAL_H
#define QUILL_METRICS_EXPO_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

struct OutputStream;
struct Sbuf;

enum MxType {
    METRICS_GAUGE = 0,
    METRICS_COUNTER = 1,
};

struct MxMetric {
    std::string_view name; // quill_..., counters end in _total
    int type;              // MxType
    const char* help;
};

// The vocabulary: every metric any exposition writes, by index.
enum MxId {
    METRICS_BUILD_INFO,
    METRICS_HOST_INFO,
    METRICS_SCRAPE_DURATION,
    METRICS_SCRAPE_ERRORS,
    METRICS_ADAPTER_INFO,
    METRICS_PORT_INFO,
    METRICS_PORT_UP,
    METRICS_PORT_STATE,
    METRICS_PORT_SPEED,
    METRICS_PORT_SUPPORTED_SPEED,
    METRICS_PORT_MAX_FRAME,
    METRICS_PORT_STATS_AVAILABLE,
    METRICS_PORT_RESET_TIME,
    METRICS_PORT_TX_FRAMES,
    METRICS_PORT_RX_FRAMES,
    METRICS_PORT_TX_BYTES,
    METRICS_PORT_RX_BYTES,
    METRICS_PORT_LIP,
    METRICS_PORT_NOS,
    METRICS_PORT_ERROR_FRAMES,
    METRICS_PORT_DUMPED_FRAMES,
    METRICS_PORT_LINK_FAILURES,
    METRICS_PORT_LOSS_OF_SYNC,
    METRICS_PORT_LOSS_OF_SIGNAL,
    METRICS_PORT_PRIMITIVE_SEQ_ERRORS,
    METRICS_PORT_INVALID_TX_WORDS,
    METRICS_PORT_INVALID_CRC,
    METRICS_TARGET_INFO,
    METRICS_TARGET_UP,
    METRICS_TARGET_MAPPED_LUNS,
    METRICS_LUN_INFO,
    METRICS_LUN_PATHS,
    METRICS_LUN_PATHS_UP,
    METRICS_LUN_ADAPTER_PORTS,
    METRICS_LUN_FABRICS,
    METRICS_LUN_TARGET_PORTS,
    METRICS_LUN_SPOF,
    METRICS_LUNS,
    METRICS_SWITCH_INFO,
    METRICS_SWITCH_PORTS,
    METRICS_TARGET_INQUIRY_INFO,
    METRICS_LUN_CAPACITY,
    METRICS_COUNT
};

extern const MxMetric metrics_catalog[METRICS_COUNT];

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
bool metrics_putText(MxText* t, const char* bytes, size_t n);
void metrics_freeText(MxText* t);
// Makes room for n more bytes at once; false when memory is short.
bool metrics_reserveText(MxText* t, size_t n);

struct MxWriter {
    OutputStream* os; // borrowed
    MxText buf;       // owned: lines not yet written
    uint64_t bytes;   // bytes handed to the stream so far
    uint64_t samples; // samples written
    int failed;       // set when memory ran short (the output is cut)
    int family;       // family of the last sample, -1 before the first
};

// Null when memory is short.
MxWriter* metrics_createWriter(OutputStream* os);
// Writes what is buffered, then frees the writer (not the stream).
void metrics_destroyWriter(MxWriter* w);
// Hands the buffered lines to the stream and flushes it.
void metrics_finishWriter(MxWriter* w);

// One sample of family `id` with `count` labels. The family's # HELP and
// # TYPE lines go out before its first sample (a family without samples
// writes nothing); the caller writes all samples of a family together.
void metrics_sample(MxWriter* w, int id, const MxLabel* labels, size_t count, uint64_t value);
void metrics_sampleWide(MxWriter* w, int id, const MxLabel* labels, size_t count, unsigned __int128 value);
void metrics_sampleFloat(MxWriter* w, int id, const MxLabel* labels, size_t count, double value);

// Labels written once for many samples: metrics_renderLabels appends
// {name="value",...} (nothing for count 0) to out (false when memory is
// short), and metrics_sampleRendered writes a sample with such a text (not
// empty) followed by `count` more labels.
bool metrics_renderLabels(MxText* out, const MxLabel* labels, size_t count);
void metrics_sampleRendered(MxWriter* w, int id, std::string_view rendered, const MxLabel* more, size_t count,
                            uint64_t value);

// Appends a label value: the text rule, then the escapes. -1 when memory
// is short.
int metrics_appendLabelValue(Sbuf* out, std::string_view text);
// Appends the escaped form of a text that is already clean.
int metrics_appendEscaped(Sbuf* out, std::string_view clean);
// Appends the decimal digits of an unsigned number.
int metrics_appendWide(Sbuf* out, unsigned __int128 value);

#endif
