// Value tables of the query tools' text reports and lines.
//
// A report shows a coded value as the number and a short text in
// parentheses ("2 (Online)"); the texts come from the tables below through
// quillt_tableLookup.
//
// Invariants:
// - Every table ends with a marker row of value QUILLT_TABLE_END and a null
//   text. The marker is never a match, not even for its own value.
// - Values within one table are unique; texts need not be.
// - Texts are constants: lookups never allocate and callers never free.
#ifndef QUILL_QUILLT_TABLES_H
#define QUILL_QUILLT_TABLES_H

#include <cstdint>

#define QUILLT_TABLE_END 2147483647

struct ValueTableEntry {
    int32_t value;
    const char* text;
};

// Adapter and target port type, state and speed codes of the FC-HBA library.
extern const ValueTableEntry PortTypeTable[];
extern const ValueTableEntry PortStateTable[];
extern const ValueTableEntry PortSpeedTable[]; // whole values: 3 is no row
// SCSI peripheral device type.
extern const ValueTableEntry DeviceTypeTable[];
// Interconnect element type, port type, port state, module type, TX type.
extern const ValueTableEntry IETypeTable[];
extern const ValueTableEntry IEPortTypeTable[];
extern const ValueTableEntry IEPortStateTable[];
extern const ValueTableEntry ModuleTypeTable[];
extern const ValueTableEntry TxTypeTable[];
// Status codes 0 to 30 of the FC-HBA library by their constant names.
extern const ValueTableEntry HbaStatusTable[];

// Text returned when no row matches.
#define QUILLT_NOT_IN_TABLE "Value not in table"

// --- Lookup ---

// The text of the first row whose value equals `value`, scanning up to the
// marker row; QUILLT_NOT_IN_TABLE when none matches or the table is null.
// Never null.
const char* quillt_tableLookup(const ValueTableEntry* table, int32_t value);

// Same for an unsigned library number: values above the signed range can
// match no row.
const char* quillt_tableLookupU(const ValueTableEntry* table, uint32_t value);

// Room for the text of every speed bit (16 rows, each at most 20 bytes).
#define QUILLT_SPEEDS_TEXT_SIZE 400

// A supported-speeds value as text: a value with several bits set names
// every set bit, lowest first, joined by ", " ("1 Gbit/sec, 2 Gbit/sec, 4
// Gbit/sec" for 11; a bit without a row as QUILLT_NOT_IN_TABLE). Any other
// value, and the two that are not masks (0x8000, and 5, the library's
// "not negotiated"), reads as quillt_tableLookupU(PortSpeedTable, value).
// Returns text (size QUILLT_SPEEDS_TEXT_SIZE).
const char* quillt_speedsText(uint32_t value, char* text);

#endif
