// What the tests of the line layer (and other libraries' tests building
// their input) reach inside args.cpp.
#ifndef QUILL_ARGS_INTERNAL_H
#define QUILL_ARGS_INTERNAL_H

#include "args.h"

// Parses "arg1,arg2" (leading white space skipped, split at the first
// comma, the rest kept unchanged but for the WWN fields, see above) into a
// new argument of this type; null when there is no comma or memory is
// short.
QueryArgument* args_parseCmdLineArg(const char* text, int type);

// The type number of a letter, or 0 when the letter is not in the table.
int args_typeOfLetter(char letter);

// Appends a new argument of this type; values are cut to ARGS_VALUE_MAX
// characters. Returns 0, or -1 when memory is short (nothing appended).
int args_appendQueryArg(PtrVector* queryArgs, int type, const char* arg1, const char* arg2);

#endif
