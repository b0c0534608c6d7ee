// A small event-driven XML reader over expat. The user gives a table that
// maps element names to start and end handlers, plus one user-data pointer;
// the reader feeds the document to expat piece by piece, keeps a stack of
// the open elements (name, attributes, collected text) and calls the
// matching handlers.
//
// Invariants:
//  - Element names and attribute names are matched ignoring case.
//  - The first non-zero result (a handler's, or the reader's own) becomes
//    `status` and stays; from then on no handler is called again, while
//    expat goes on checking the data it is given.
//  - `expatParser` is null exactly when parsing has been finished
//    successfully; xmlr_parse and xmlr_parseFinish then return XMLR_ALREADY_DONE.
//  - Every Element on the stack is owned by the reader; handlers borrow it
//    for the duration of the call.
//  - At most XMLR_MAX_DEPTH elements are open at once: a deeper element
//    makes the document unacceptable and stops expat at once, so an
//    unclosed flood cannot grow the reader's memory.
//  - The encoding names "ISO8859_1" and "ISO8859-1" (the agent's own
//    spelling, unknown to expat) are read as ISO-8859-1.
//  - Errors are never traced here; they are reported through the codes.
#ifndef QUILL_XML_XML_H
#define QUILL_XML_XML_H

#include <expat.h>

struct PtrVector;
struct Sbuf;

// Status codes of the reader (also the results handlers return: 0, 1, 2).
enum XmlStatus {
    XMLR_SUCCESS = 0,
    XMLR_NO_MEMORY = 1,    // an element copy, the stack or a text buffer
    XMLR_BAD_DOCUMENT = 2, // parser error, handler refusal, stray event
    XMLR_MISSING_ARG = 3,
    XMLR_ALREADY_DONE = 4,
};

// Elements open at once, at most.
#define XMLR_MAX_DEPTH 64

// An open element.
struct Element {
    char* name;                           // as written in the document (owned copy)
    char** attributes;                    // name, value, name, value, ..., null (owned copies)
    Sbuf* text;                           // character data inside the element; null until some arrives
    const struct ElementHandler* handler; // the table row whose handler runs; null for a default handler
};

// A handler returns 0 to go on, 1 for out of memory, 2 when the document is
// not acceptable; any non-zero result stops the dispatch.
typedef int (*XmlHandler)(Element* element, void* userData);

// One row of a handler table.
struct ElementHandler {
    const char* name; // element name, matched ignoring case
    XmlHandler start; // or null
    XmlHandler end;   // or null
};

struct XmlParser {
    const ElementHandler* handlers; // borrowed table
    int handlerCount;
    XmlHandler defaultStartHandler; // for starts no row handles; null at creation
    XmlHandler defaultEndHandler;   // the same for ends
    XML_Parser expatParser;         // null once finished successfully
    void* userData;                 // handed to every handler (borrowed)
    PtrVector* elements;            // stack of open Element, innermost on top
    int status;                     // 0, or the first error code
    int sawDoctype;                 // set when xmlr_refuseDoctype refused a declaration
};

// --- Life cycle ---

// A reader over `table` (count rows) handing `userData` to the handlers.
// Null for a missing table or when anything cannot be made.
XmlParser* xmlr_createParser(const ElementHandler* table, int count, void* userData);
// The same with the document's encoding given (expat's names, e.g.
// "ISO-8859-1"), overriding the document's own declaration; null lets the
// document name it.
XmlParser* xmlr_createParserEncoding(const ElementHandler* table, int count, void* userData,
                                     const char* encoding);
// Destroys every element still open, the stack, the expat parser and the
// record. Nothing for null.
void xmlr_destroyParser(XmlParser* parser);

void xmlr_setDefaultStartHandler(XmlParser* parser, XmlHandler handler);
void xmlr_setDefaultEndHandler(XmlParser* parser, XmlHandler handler);
// From now on a document type declaration (<!DOCTYPE ...>, where entities
// are declared) makes the document unacceptable and stops expat at once.
void xmlr_refuseDoctype(XmlParser* parser);

// --- Parsing ---

// Feeds one (non-final) piece of the document; returns the reader's status,
// or 3 for a missing parser or data, 4 when parsing was already finished.
int xmlr_parse(XmlParser* parser, const char* data, int length);
// Tells expat the document is complete. 0 when it is complete and well
// formed (whatever handlers returned earlier: the user judges their work
// by its own state); 2 when expat reports an error; 3, 4 as above.
int xmlr_parseFinish(XmlParser* parser);

// --- Elements ---

// The value of the first attribute whose name equals `name` ignoring case;
// borrowed, valid while the element lives. Null when missing.
const char* xmlr_getAttribute(Element* element, const char* name);

#endif
