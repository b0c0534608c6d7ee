// Test of fixed-width SCSI INQUIRY text fields (vendor, product, revision).
#ifndef QUILL_INQTEXT_H
#define QUILL_INQTEXT_H

// 1 when `length` is positive and each of the first `length` bytes lies in
// 0x20..0x7E; 0 otherwise, also for missing text or a length of 0 or less.
int isValidInquiryText(const void* text, int length);

#endif
