// Test helpers for the XML writers: an OutputStream that collects into a
// string, a socket pair whose far end is read back (and a query invoked on
// it), and a well-formedness check with a real XML parser.
#ifndef QUILL_TESTS_XML_TEST_UTIL_H
#define QUILL_TESTS_XML_TEST_UTIL_H

#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "query.h"
#include "socketOutputStream.h"
#include "outputStream.h"
#include "query.h"
#include "quill_socket.h"
#include "tmppath.h"

// An OutputStream appending every print to `text`, counting print calls.
struct CaptureStream {
    OutputStream os {};
    std::string text;
    int prints = 0;

    CaptureStream()
    {
        os.flush = [](void*) { return 0; };
        os.print = [](void* sink, const char* format, va_list args) {
            CaptureStream* self = static_cast<CaptureStream*>(sink);
            va_list copy;
            va_copy(copy, args);
            int n = vsnprintf(nullptr, 0, format, copy);
            va_end(copy);
            std::string piece(static_cast<size_t>(n) + 1, '\0');
            vsnprintf(&piece[0], piece.size(), format, args);
            piece.resize(static_cast<size_t>(n));
            self->text += piece;
            ++self->prints;
            return n;
        };
        os.sink = this;
    }
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;
};

// A socket output stream over one end of a socket pair, with the agent
// state a query may report; collect() flushes the stream, closes that end
// and returns everything written to it.
struct PairContext {
    Socket* client = nullptr;
    OutputStream* os = nullptr;
    QueryAgent agent {"1.0", "1.0", "OK", nullptr};
    int far = -1;

    explicit PairContext(const char* status = "OK")
    {
        agent.status = status;
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            client = socketCreate(fds[0]);
            far = fds[1];
        }
        os = socketOutputStreamCreate(client);
    }
    ~PairContext()
    {
        socketOutputStreamDestroy(os);
        socketDestroy(client);
        if (far >= 0)
            close(far);
    }
    void invoke(Query* query)
    {
        qry_invoke(query, os, &agent);
    }
    std::string collect()
    {
        socketOutputStreamDestroy(os);
        os = nullptr;
        socketDestroy(client);
        client = nullptr;
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(far, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

// Runs the query on a PairContext and returns what it wrote on the
// connection.
inline std::string invokeOnConnection(Query* query)
{
    PairContext pair;
    pair.invoke(query);
    return pair.collect();
}

// True when `body` wrapped in the response envelope parses as XML.
inline bool parsesAsXml(const std::string& body, const std::string& name)
{
    std::string path = quilltest::tmpPath(name + ".xml");
    std::ofstream(path, std::ios::trunc | std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QUILL.RESPONSE>\r\n"
        << body << "</QUILL.RESPONSE>\r\n";
    std::string cmd = "xmllint --noout '" + path + "' 2>/dev/null";
    return system(cmd.c_str()) == 0;
}

// The value of the XPath `expr` in the enveloped `body`, as xmllint reads it.
inline std::string xpathValue(const std::string& body, const std::string& name, const std::string& expr)
{
    std::string path = quilltest::tmpPath(name + ".xml");
    std::ofstream(path, std::ios::trunc | std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<QUILL.RESPONSE>\r\n"
        << body << "</QUILL.RESPONSE>\r\n";
    std::string cmd = "xmllint --xpath '" + expr + "' '" + path + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    if (!out.empty() && out.back() == '\n')
        out.pop_back(); // xmllint ends its answer with a newline
    return out;
}

#endif
