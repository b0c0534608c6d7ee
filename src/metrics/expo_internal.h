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

// The vocabulary: every metric any exposition writes, listed once as
// X(id, name, type, help); the ids index metrics_catalog.
#define METRICS_CATALOG(X)                                                                                   \
    X(METRICS_BUILD_INFO, "quill_build_info", METRICS_GAUGE, "Version of the agent; always 1.")              \
    X(METRICS_HOST_INFO, "quill_host_info", METRICS_GAUGE, "Host name the agent runs under; always 1.")      \
    X(METRICS_SCRAPE_DURATION, "quill_scrape_duration_seconds", METRICS_GAUGE,                               \
      "Seconds the FC-HBA calls of this scrape took.")                                                       \
    X(METRICS_SCRAPE_ERRORS, "quill_scrape_errors", METRICS_GAUGE,                                           \
      "FC-HBA calls of this scrape that failed, by call and status.")                                        \
    X(METRICS_ADAPTER_INFO, "quill_fc_adapter_info", METRICS_GAUGE, "Identity of an FC adapter; always 1.")  \
    X(METRICS_PORT_INFO, "quill_fc_port_info", METRICS_GAUGE, "Identity of an FC adapter port; always 1.")   \
    X(METRICS_PORT_UP, "quill_fc_port_up", METRICS_GAUGE, "1 when the adapter port is online.")              \
    X(METRICS_PORT_STATE, "quill_fc_port_state", METRICS_GAUGE,                                              \
      "State set of the adapter port: 1 for its state, 0 for the others.")                                   \
    X(METRICS_PORT_SPEED, "quill_fc_port_speed_bytes_per_second", METRICS_GAUGE,                             \
      "Negotiated speed of the adapter port, its nominal Gbit/s over 8 (0: unknown).")                       \
    X(METRICS_PORT_SUPPORTED_SPEED, "quill_fc_port_supported_speed_bytes_per_second", METRICS_GAUGE,         \
      "The speeds the adapter port supports.")                                                               \
    X(METRICS_PORT_MAX_FRAME, "quill_fc_port_max_frame_size_bytes", METRICS_GAUGE,                           \
      "Largest frame the adapter port takes.")                                                               \
    X(METRICS_PORT_STATS_AVAILABLE, "quill_fc_port_statistics_available", METRICS_GAUGE,                     \
      "1 when the library gives any counter of the port.")                                                   \
    X(METRICS_PORT_RESET_TIME, "quill_fc_port_statistics_reset_timestamp_seconds", METRICS_GAUGE,            \
      "When the port's counters were last reset (Unix time).")                                               \
    X(METRICS_PORT_TX_FRAMES, "quill_fc_port_transmitted_frames_total", METRICS_COUNTER, "Frames sent.")     \
    X(METRICS_PORT_RX_FRAMES, "quill_fc_port_received_frames_total", METRICS_COUNTER, "Frames received.")    \
    X(METRICS_PORT_TX_BYTES, "quill_fc_port_transmitted_bytes_total", METRICS_COUNTER,                       \
      "Bytes sent (transmission words times 4).")                                                            \
    X(METRICS_PORT_RX_BYTES, "quill_fc_port_received_bytes_total", METRICS_COUNTER,                          \
      "Bytes received (transmission words times 4).")                                                        \
    X(METRICS_PORT_LIP, "quill_fc_port_lip_total", METRICS_COUNTER, "Loop initialization primitives.")       \
    X(METRICS_PORT_NOS, "quill_fc_port_nos_total", METRICS_COUNTER, "Not operational sequences.")            \
    X(METRICS_PORT_ERROR_FRAMES, "quill_fc_port_error_frames_total", METRICS_COUNTER,                        \
      "Frames received in error.")                                                                           \
    X(METRICS_PORT_DUMPED_FRAMES, "quill_fc_port_dumped_frames_total", METRICS_COUNTER, "Frames dropped.")   \
    X(METRICS_PORT_LINK_FAILURES, "quill_fc_port_link_failures_total", METRICS_COUNTER, "Link failures.")    \
    X(METRICS_PORT_LOSS_OF_SYNC, "quill_fc_port_loss_of_sync_total", METRICS_COUNTER,                        \
      "Losses of synchronization.")                                                                          \
    X(METRICS_PORT_LOSS_OF_SIGNAL, "quill_fc_port_loss_of_signal_total", METRICS_COUNTER,                    \
      "Losses of signal.")                                                                                   \
    X(METRICS_PORT_PRIMITIVE_SEQ_ERRORS, "quill_fc_port_primitive_sequence_errors_total", METRICS_COUNTER,   \
      "Primitive sequence protocol errors.")                                                                 \
    X(METRICS_PORT_INVALID_TX_WORDS, "quill_fc_port_invalid_transmission_words_total", METRICS_COUNTER,      \
      "Invalid transmission words.")                                                                         \
    X(METRICS_PORT_INVALID_CRC, "quill_fc_port_invalid_crc_total", METRICS_COUNTER,                          \
      "Frames with an invalid CRC.")                                                                         \
    X(METRICS_TARGET_INFO, "quill_fc_target_info", METRICS_GAUGE,                                            \
      "Identity of a port an adapter port discovered; always 1.")                                            \
    X(METRICS_TARGET_UP, "quill_fc_target_up", METRICS_GAUGE,                                                \
      "1 when the discovered port is online as the adapter port sees it.")                                   \
    X(METRICS_TARGET_MAPPED_LUNS, "quill_fc_target_mapped_luns", METRICS_GAUGE,                              \
      "LUNs of the discovered port the adapter port maps to the OS.")                                        \
    X(METRICS_LUN_INFO, "quill_lun_info", METRICS_GAUGE, "The OS devices of a LUN; always 1.")               \
    X(METRICS_LUN_PATHS, "quill_lun_paths", METRICS_GAUGE, "Paths (adapter port, target port) to the LUN.")  \
    X(METRICS_LUN_PATHS_UP, "quill_lun_paths_up", METRICS_GAUGE,                                             \
      "Paths to the LUN whose adapter port and target port are online.")                                     \
    X(METRICS_LUN_ADAPTER_PORTS, "quill_lun_adapter_ports", METRICS_GAUGE,                                   \
      "Adapter ports the LUN is reached through.")                                                           \
    X(METRICS_LUN_FABRICS, "quill_lun_fabrics", METRICS_GAUGE, "Fabrics the LUN is reached through.")        \
    X(METRICS_LUN_TARGET_PORTS, "quill_lun_target_ports", METRICS_GAUGE,                                     \
      "Target ports the LUN is reached through.")                                                            \
    X(METRICS_LUN_SPOF, "quill_lun_single_point_of_failure", METRICS_GAUGE,                                  \
      "1 when one adapter port, fabric or target port failing leaves the LUN without a working path.")       \
    X(METRICS_LUNS, "quill_luns", METRICS_GAUGE, "LUNs by the verdict of the redundancy rule.")              \
    X(METRICS_SWITCH_INFO, "quill_fc_switch_info", METRICS_GAUGE, "Identity of a fabric switch; always 1.")  \
    X(METRICS_SWITCH_PORTS, "quill_fc_switch_ports", METRICS_GAUGE, "Ports of a switch by type and state.")  \
    X(METRICS_TARGET_INQUIRY_INFO, "quill_fc_target_inquiry_info", METRICS_GAUGE,                            \
      "INQUIRY identity of a target port; always 1.")                                                        \
    X(METRICS_LUN_CAPACITY, "quill_lun_capacity_bytes", METRICS_GAUGE, "Capacity of the LUN.")

// clang-format off
enum MxId {
#define METRICS_ID(id, name, type, help) id,
    METRICS_CATALOG(METRICS_ID)
#undef METRICS_ID
    METRICS_COUNT
};
// clang-format on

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
