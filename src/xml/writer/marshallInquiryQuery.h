// XML writers of the inquiry query's response elements.
//
// Each writes its element at the given indentation level (two blanks per
// level), one tag or attribute per line, lines ending in CR LF, and returns
// 0, or -1 without writing when an argument is missing.
#ifndef QUILL_MARSHALLINQUIRYQUERY_H
#define QUILL_MARSHALLINQUIRYQUERY_H

struct OutputStream;
struct PtrVector;
struct LunSpecifier;
struct InquirySpecifier;

// The INQUIRY.RESPONSE element with one LUN.SPECIFIER per list element;
// an empty list still gives the start and end lines.
int xmlw_marshallAllInquiryInfo(OutputStream* stream, int level, PtrVector* lunSpecifiers);

// One LUN.SPECIFIER element with its INQUIRY.SPECIFIER children.
int xmlw_marshallLunSpecifier(OutputStream* stream, int level, LunSpecifier* specifier);

// One INQUIRY.SPECIFIER element; an INQUIRY.PAGE child with the first
// `length` page bytes as hex digits when the page is valid.
int xmlw_marshallInquirySpecifier(OutputStream* stream, int level, InquirySpecifier* inq);

#endif
