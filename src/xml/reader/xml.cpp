// XML reader over expat: element stack and handler table dispatch.
#include "xml.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sbuf.h"
#include "stack.h"

namespace {

// Feeds a document to expat piece by piece and turns its callbacks into calls of table handlers.
// An element's start pushes a copy of its name and attributes on a stack, character data is
// gathered in the innermost open element, and the end runs the end handler before the element is
// popped and freed. The callbacks share the parser record: once its status is non-zero they return
// at once, so the first failure is the one reported. A caller creates the parser, sets default
// handlers and the doctype refusal, feeds the pieces, finishes and destroys.
constexpr int kStackCapacity = 64;
constexpr unsigned kTextCapacity = 8192;

// Also takes an element that createElement left half built. The attribute array is walked up to
// its first null entry, so it must be null-terminated at every moment.
void freeElement(Element* element)
{
    if (element == nullptr)
        return;
    if (element->attributes != nullptr) {
        for (char** a = element->attributes; *a != nullptr; ++a)
            free(*a);
        free(element->attributes);
    }
    sbufDestroy(element->text);
    free(element->name);
    free(element);
}

Element* createElement(const XML_Char* name, const XML_Char** atts)
{
    Element* element = static_cast<Element*>(calloc(1, sizeof(Element)));
    if (element == nullptr)
        return nullptr;
    element->name = strdup(name);
    // Expat passes names and values alternately in one null-terminated array, so count is twice
    // the number of attributes: two attributes give count 4 and an array of 5 slots, the last
    // staying null from calloc.
    size_t count = 0;
    while (atts != nullptr && atts[count] != nullptr)
        ++count;
    element->attributes = static_cast<char**>(calloc(count + 1, sizeof(char*)));
    if (element->name == nullptr || element->attributes == nullptr) {
        freeElement(element);
        return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
        element->attributes[i] = strdup(atts[i]);
        if (element->attributes[i] == nullptr) {
            freeElement(element); // the array is null-terminated up to i
            return nullptr;
        }
    }
    return element;
}

// Refuses the document and stops expat: nothing more of it is read.
void stopExpat(XmlParser* parser)
{
    // Set before expat is stopped: expat may still deliver a callback after the stop, such as the
    // end of an empty element, and the status makes that callback return without touching the
    // stack.
    parser->status = XMLR_BAD_DOCUMENT;
    XML_StopParser(parser->expatParser, XML_FALSE);
}

void XMLCALL doctypeHandler(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    XmlParser* parser = static_cast<XmlParser*>(data);
    // Kept apart from the status, which reads XMLR_BAD_DOCUMENT for other refusals too, so that
    // the user can tell a refused declaration from a malformed document.
    parser->sawDoctype = 1;
    stopExpat(parser);
}

// Expat's "unknown encoding" hook: the agent's own spelling of ISO-8859-1
// (any case, '_' or '-') gets the one-to-one byte map of that encoding.
int XMLCALL encodingHandler(void*, const XML_Char* name, XML_Encoding* info)
{
    if (name == nullptr || (strcasecmp(name, "ISO8859_1") != 0 && strcasecmp(name, "ISO8859-1") != 0))
        return XML_STATUS_ERROR;
    // Each byte stands for the code point of the same number, for example 0xE9 for U+00E9. No byte
    // opens a longer sequence, so no convert function is needed.
    for (int i = 0; i < 256; ++i)
        info->map[i] = i;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Finds the row for `name` and calls its handler for the event (start when
// `start` is true), else the default handler, else accepts the element.
int dispatch(XmlParser* parser, Element* element, bool start)
{
    for (int i = 0; i < parser->handlerCount; ++i) {
        const ElementHandler& row = parser->handlers[i];
        // The whole name must match, and the first row that does decides; a later row of the same
        // name is not reached.
        if (row.name == nullptr || strcasecmp(row.name, element->name) != 0)
            continue;
        XmlHandler handler = start ? row.start : row.end;
        if (handler != nullptr) {
            element->handler = &row;
            return handler(element, parser->userData);
        }
        // The row has no handler for this event, so the search ends here and the default handler
        // gets its turn.
        break;
    }
    XmlHandler fallback = start ? parser->defaultStartHandler : parser->defaultEndHandler;
    return fallback != nullptr ? fallback(element, parser->userData) : XMLR_SUCCESS;
}

void XMLCALL startElementHandler(void* data, const XML_Char* name, const XML_Char** atts)
{
    XmlParser* parser = static_cast<XmlParser*>(data);
    if (parser->status != XMLR_SUCCESS)
        return;
    // Checked before anything is copied: with 64 elements open, the 65th start is refused and
    // costs no memory.
    if (stackSize(parser->elements) >= XMLR_MAX_DEPTH) {
        stopExpat(parser);
        return;
    }
    Element* element = createElement(name, atts);
    if (element == nullptr) {
        parser->status = XMLR_NO_MEMORY;
        return;
    }
    if (stackPush(parser->elements, element) == nullptr) {
        // The stack did not take the element, so it is still owned here.
        freeElement(element);
        parser->status = XMLR_NO_MEMORY;
        return;
    }
    // The element is pushed before its start handler runs, so a handler that looks at the stack
    // finds its own element on top and the parent just below.
    parser->status = dispatch(parser, element, true);
}

void XMLCALL endElementHandler(void* data, const XML_Char* name)
{
    XmlParser* parser = static_cast<XmlParser*>(data);
    if (parser->status != XMLR_SUCCESS)
        return;
    Element* top = static_cast<Element*>(stackPeek(parser->elements));
    if (top == nullptr) {
        parser->status = XMLR_BAD_DOCUMENT;
        return;
    }
    if (strcasecmp(top->name, name) == 0)
        parser->status = dispatch(parser, top, false);
    // Popped only after the end handler has run, which may still read the attributes and the text.
    // The element is freed whatever the handler returned.
    freeElement(static_cast<Element*>(stackPop(parser->elements)));
}

void XMLCALL characterHandler(void* data, const XML_Char* text, int length)
{
    XmlParser* parser = static_cast<XmlParser*>(data);
    if (parser->status != XMLR_SUCCESS)
        return;
    Element* top = static_cast<Element*>(stackPeek(parser->elements));
    if (top == nullptr) {
        parser->status = XMLR_BAD_DOCUMENT;
        return;
    }
    // Made on the first piece of text, so an element without character data has no buffer. Expat
    // may split one run of text over several calls, hence the appending.
    if (top->text == nullptr)
        top->text = sbufCreate(kTextCapacity);
    if (top->text == nullptr || length < 0 ||
        sbufAppendN(top->text, text, static_cast<unsigned>(length)) == nullptr)
        parser->status = XMLR_NO_MEMORY;
}

} // namespace

XmlParser* xmlr_createParser(const ElementHandler* table, int count, void* userData)
{
    return xmlr_createParserEncoding(table, count, userData, nullptr);
}

XmlParser* xmlr_createParserEncoding(const ElementHandler* table, int count, void* userData,
                                     const char* encoding)
{
    if (table == nullptr)
        return nullptr;
    XmlParser* parser = static_cast<XmlParser*>(calloc(1, sizeof(XmlParser)));
    if (parser == nullptr)
        return nullptr;
    // The table and the user data are borrowed, so both must outlive the parser.
    parser->handlers = table;
    parser->handlerCount = count;
    parser->userData = userData;
    parser->expatParser = XML_ParserCreate(encoding);
    parser->elements = stackCreate(kStackCapacity);
    if (parser->expatParser == nullptr || parser->elements == nullptr) {
        xmlr_destroyParser(parser);
        return nullptr;
    }
    // The element, text and doctype callbacks cast this pointer back to XmlParser. The encoding
    // hook has a data argument of its own, which it does not use.
    XML_SetUserData(parser->expatParser, parser);
    XML_SetElementHandler(parser->expatParser, startElementHandler, endElementHandler);
    XML_SetCharacterDataHandler(parser->expatParser, characterHandler);
    XML_SetUnknownEncodingHandler(parser->expatParser, encodingHandler, nullptr);
    return parser;
}

void xmlr_destroyParser(XmlParser* parser)
{
    if (parser == nullptr)
        return;
    // Elements are left on the stack when the document was cut short or refused.
    while (!stackIsEmpty(parser->elements))
        freeElement(static_cast<Element*>(stackPop(parser->elements)));
    stackDestroy(parser->elements);
    // Null after a successful xmlr_parseFinish, which has already freed the expat parser.
    if (parser->expatParser != nullptr)
        XML_ParserFree(parser->expatParser);
    free(parser);
}

void xmlr_setDefaultStartHandler(XmlParser* parser, XmlHandler handler)
{
    if (parser != nullptr)
        parser->defaultStartHandler = handler;
}

void xmlr_setDefaultEndHandler(XmlParser* parser, XmlHandler handler)
{
    if (parser != nullptr)
        parser->defaultEndHandler = handler;
}

void xmlr_refuseDoctype(XmlParser* parser)
{
    // Must be set before the first piece is fed, since the declaration stands ahead of the root
    // element.
    if (parser != nullptr && parser->expatParser != nullptr)
        XML_SetStartDoctypeDeclHandler(parser->expatParser, doctypeHandler);
}

int xmlr_parse(XmlParser* parser, const char* data, int length)
{
    if (parser == nullptr || data == nullptr || length < 0)
        return XMLR_MISSING_ARG;
    if (parser->expatParser == nullptr)
        return XMLR_ALREADY_DONE;
    // A handler's refusal does not stop expat, so XML_Parse can succeed while the status holds an
    // error. The other way round, an expat error replaces only a status that is still
    // XMLR_SUCCESS.
    if (XML_Parse(parser->expatParser, data, length, 0) == XML_STATUS_ERROR && parser->status == XMLR_SUCCESS)
        parser->status = XMLR_BAD_DOCUMENT;
    return parser->status;
}

int xmlr_parseFinish(XmlParser* parser)
{
    if (parser == nullptr)
        return XMLR_MISSING_ARG;
    if (parser->expatParser == nullptr)
        return XMLR_ALREADY_DONE;
    // An empty last piece makes expat check that the root was closed. On an error the expat parser
    // is kept, for xmlr_destroyParser to free, and the status field is left as it was.
    if (XML_Parse(parser->expatParser, "", 0, 1) == XML_STATUS_ERROR)
        return XMLR_BAD_DOCUMENT;
    XML_ParserFree(parser->expatParser);
    parser->expatParser = nullptr;
    return XMLR_SUCCESS;
}

const char* xmlr_getAttribute(Element* element, const char* name)
{
    if (element == nullptr || element->attributes == nullptr || name == nullptr)
        return nullptr;
    // Steps over name and value pairs, so a value that happens to equal the wanted name is not
    // taken for one.
    for (char** a = element->attributes; a[0] != nullptr && a[1] != nullptr; a += 2) {
        if (strcasecmp(a[0], name) == 0)
            return a[1];
    }
    return nullptr;
}
