// Value tables of the query tools' text reports and lines.
//
// A report shows a coded value as the number and a short text in
// parentheses ("2 (Online)"); the texts come from the tables below through
// lines_lookupTable.
//
// Invariants:
// - Every table ends with a marker row of value LINES_TABLE_END and a null
//   text. The marker is never a match, not even for its own value.
// - Values within one table are unique; texts need not be.
// - Texts are constants: lookups never allocate and callers never free.
#ifndef QUILL_LINES_TABLES_H
#define QUILL_LINES_TABLES_H

#include <cstdint>

#define LINES_TABLE_END 2147483647

struct ValueTableEntry {
    int32_t value;
    const char* text;
};

// Adapter and target port type, state and speed codes of the FC-HBA library.
extern const ValueTableEntry lines_portTypeTable[];
extern const ValueTableEntry lines_portStateTable[];
extern const ValueTableEntry lines_portSpeedTable[]; // whole values: 3 is no row
// SCSI peripheral device type.
extern const ValueTableEntry lines_deviceTypeTable[];
// Interconnect element type, port type, port state, module type, TX type.
extern const ValueTableEntry lines_ieTypeTable[];
extern const ValueTableEntry lines_iePortTypeTable[];
extern const ValueTableEntry lines_iePortStateTable[];
extern const ValueTableEntry lines_moduleTypeTable[];
extern const ValueTableEntry lines_txTypeTable[];
// Status codes 0 to 30 of the FC-HBA library by their constant names.
extern const ValueTableEntry lines_hbaStatusTable[];

// Text returned when no row matches.
#define LINES_NOT_IN_TABLE "Value not in table"

// --- Lookup ---

// The text of the first row whose value equals `value`, scanning up to the
// marker row; LINES_NOT_IN_TABLE when none matches or the table is null.
// Never null.
const char* lines_lookupTable(const ValueTableEntry* table, int32_t value);

// Same for an unsigned library number: values above the signed range can
// match no row.
const char* lines_lookupTableU(const ValueTableEntry* table, uint32_t value);

// Room for the text of every speed bit (16 rows, each at most 20 bytes).
#define LINES_SPEEDS_TEXT_SIZE 400

// A supported-speeds value as text: a value with several bits set names
// every set bit, lowest first, joined by ", " ("1 Gbit/sec, 2 Gbit/sec, 4
// Gbit/sec" for 11; a bit without a row as LINES_NOT_IN_TABLE). Any other
// value, and the two that are not masks (0x8000, and 5, the library's
// "not negotiated"), reads as lines_lookupTableU(lines_portSpeedTable, value).
// Returns text (size LINES_SPEEDS_TEXT_SIZE).
const char* lines_formatSpeeds(uint32_t value, char* text);

#endif
