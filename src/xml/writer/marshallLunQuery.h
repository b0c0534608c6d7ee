// XML writers of the LUN query's response elements; also used by the
// unitscan tool for its XML output.
//
// Each writes its element at the given indentation level (two blanks per
// level), one tag or attribute per line, lines ending in CR LF, and returns
// 0, or -1 without writing when an argument is missing.
#ifndef QUILL_MARSHALLLUNQUERY_H
#define QUILL_MARSHALLLUNQUERY_H

struct OutputStream;
struct PtrVector;
struct TargetLunInfo;
struct LunAsset;

// One FCPTARGET.LUNINFO element per TargetLunInfo of the list, in order.
int xmlw_marshallAllLunInfo(OutputStream* stream, int level, PtrVector* lunInfos);

// One FCPTARGET.LUNINFO element with a LUN.ASSET child per LUN.
int xmlw_marshallLunInfo(OutputStream* stream, int level, TargetLunInfo* info);

// One LUN.ASSET element: FcpLunId always, LUID and capacity when valid.
int xmlw_marshallLunAsset(OutputStream* stream, int level, LunAsset* lun);

#endif
