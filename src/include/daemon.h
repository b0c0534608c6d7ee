// The agent's per-connection context, handed by the server to each
// connection child and on to every query it runs.
#ifndef QUILL_DAEMON_H
#define QUILL_DAEMON_H

struct Socket;

struct ChildContext {
    Socket* client;              // the accepted connection; set in the child only
    char implVersion[64];        // "1.0"
    char interfaceVersion[64];   // "1.0"
    char status[64];             // "OK", or "misconfigured" when not run as root
    int plainText;               // set when the request URI is "/html"
    int contentLength;           // the request's Content-Length
};

#endif
