// The keys of pathview's two JSON documents, each spelled once: the model
// (-J, written by pv_json.cpp, read back by pv_diff.cpp to compare two
// scans) and the changes (-d -J, written and read by pv_diff.cpp). The
// documents' layout is docs/pathview.schema.json.
#ifndef QUILL_PV_JSON_KEYS_H
#define QUILL_PV_JSON_KEYS_H

// The model: the document, a host, an adapter port, a LUN with its
// capacity, paths and audit, the targets, the switches and the audit
// summary.
constexpr char PV_KEY_VERSION[] = "version";
constexpr char PV_KEY_HOSTS[] = "hosts";
constexpr char PV_KEY_TARGETS[] = "targets";
constexpr char PV_KEY_SWITCHES[] = "switches";
constexpr char PV_KEY_AUDIT[] = "audit";
constexpr char PV_KEY_NAME[] = "name";
constexpr char PV_KEY_IDENTITY[] = "identity";
constexpr char PV_KEY_ADAPTER_PORTS[] = "adapterPorts";
constexpr char PV_KEY_LUNS[] = "luns";
constexpr char PV_KEY_WWN[] = "wwn";
constexpr char PV_KEY_OS_DEVICE[] = "osDevice";
constexpr char PV_KEY_STATE[] = "state";
constexpr char PV_KEY_SPEED[] = "speed";
constexpr char PV_KEY_FABRIC[] = "fabric";
constexpr char PV_KEY_SWITCH[] = "switch";
constexpr char PV_KEY_LUID[] = "luid";
constexpr char PV_KEY_LUN_KEY[] = "lunKey";
constexpr char PV_KEY_CAPACITY[] = "capacity";
constexpr char PV_KEY_TEXT[] = "text";
constexpr char PV_KEY_BYTES[] = "bytes";
constexpr char PV_KEY_AT_LEAST[] = "atLeast";
constexpr char PV_KEY_DEVICES[] = "devices";
constexpr char PV_KEY_PATHS[] = "paths";
constexpr char PV_KEY_ADAPTER_PORT[] = "adapterPort";
constexpr char PV_KEY_TARGET_PORT[] = "targetPort";
constexpr char PV_KEY_DEVICE[] = "device";
constexpr char PV_KEY_PATHS_UP[] = "pathsUp";
constexpr char PV_KEY_FABRICS[] = "fabrics";
constexpr char PV_KEY_TARGET_PORTS[] = "targetPorts";
constexpr char PV_KEY_VERDICT[] = "verdict";
constexpr char PV_KEY_FLAGGED[] = "flagged";
constexpr char PV_KEY_SINGLE_POINT_OF_FAILURE[] = "singlePointOfFailure";
constexpr char PV_KEY_PRODUCT[] = "product";
constexpr char PV_KEY_NODE[] = "node";
constexpr char PV_KEY_PORTS[] = "ports";
constexpr char PV_KEY_NUMBER[] = "number";
constexpr char PV_KEY_ATTACHED[] = "attached";
constexpr char PV_KEY_NOT_AUDITED[] = "notAudited";

// The changes: the document, its summary and one change (a change's
// details reuse the model's keys).
constexpr char PV_KEY_CHANGED[] = "changed";
constexpr char PV_KEY_SUMMARY[] = "summary";
constexpr char PV_KEY_CHANGES[] = "changes";
constexpr char PV_KEY_LOST_REDUNDANCY[] = "lostRedundancy";
constexpr char PV_KEY_HOST[] = "host";
constexpr char PV_KEY_CHANGE[] = "change";
constexpr char PV_KEY_WHAT[] = "what";
constexpr char PV_KEY_ID[] = "id";
constexpr char PV_KEY_OF[] = "of";
constexpr char PV_KEY_FIELD[] = "field";
constexpr char PV_KEY_OLD[] = "old";
constexpr char PV_KEY_NEW[] = "new";

// The values of a change's "change".
constexpr char PV_CHANGE_LOST[] = "lost";
constexpr char PV_CHANGE_ADDED[] = "added";
constexpr char PV_CHANGE_CHANGED[] = "changed";
constexpr char PV_CHANGE_LOST_REDUNDANCY[] = "lost redundancy";

// The values of a change's "what".
constexpr char PV_WHAT_HOST[] = "host";
constexpr char PV_WHAT_ADAPTER_PORT[] = "adapter port";
constexpr char PV_WHAT_TARGET[] = "target";
constexpr char PV_WHAT_LUN[] = "LUN";
constexpr char PV_WHAT_PATH[] = "path";
constexpr char PV_WHAT_DEVICE[] = "device";
constexpr char PV_WHAT_SWITCH[] = "switch";
constexpr char PV_WHAT_SWITCH_PORT[] = "switch port";
constexpr char PV_WHAT_ATTACHED_PORT[] = "attached port";

#endif
