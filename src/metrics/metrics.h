// The agent's answers for Prometheus: GET /metrics, /metrics/fabric and
// /metrics/scsi in the text exposition format (version 0.0.4).
//
//  /metrics         adapters, adapter ports with their counters, the ports
//                   each adapter port discovered, and the LUNs it maps
//                   with the redundancy rule's verdict. Only attribute,
//                   statistics and mapping calls of the FC-HBA library.
//                   Per-LUN series only for LUNs that are not redundant;
//                   ?luns=all gives them for every LUN (?luns=flagged is
//                   the default spelled out).
//  /metrics/fabric  the fabrics' switches and their ports (CT requests).
//  /metrics/scsi    INQUIRY identity of the target ports and the capacity
//                   of every LUN (SCSI commands).
//
// Every path writes quill_build_info, quill_host_info and the scrape's own
// duration and failed calls. The metric names are those of expo.h.
#ifndef QUILL_METRICS_H
#define QUILL_METRICS_H

struct OutputStream;

enum MetricsPath {
    METRICS_BAD_URI = -1, // a metrics URI with an unknown path or parameter
    METRICS_NONE = 0,     // not a metrics URI
    METRICS_DEFAULT = 1,
    METRICS_FABRIC = 2,
    METRICS_SCSI = 3,
};

struct MetricsRequest {
    int path;    // MetricsPath
    int allLuns; // ?luns=all
};

// Reads a request URI: "/metrics", "/metrics/fabric" or "/metrics/scsi"
// with an optional query string of "luns=all" or "luns=flagged" (joined
// by "&"; only on /metrics). Any other URI that is "/metrics" followed by
// "/" or "?" is METRICS_BAD_URI; every other URI is METRICS_NONE. Returns
// out->path (also for a null out).
int metrics_parseUri(const char* uri, MetricsRequest* out);

// The response head of a metrics answer (status line, content type, the
// empty line).
extern const char* const METRICS_RESPONSE_HEAD;

// Runs the scrape of the request through the loaded FC-HBA library and
// writes the exposition (no response head) to the stream. version is the
// agent's version text.
void metrics_write(OutputStream* os, const MetricsRequest* request, const char* version);

#endif
