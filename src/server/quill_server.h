// The agent program quilld: reads its options, daemonizes unless told not
// to, binds its port with retries and runs the accept-and-fork loop until a
// SIGINT or SIGTERM. Each accepted connection is served by a child process
// running the connection handler (quill_child.h); the server process never
// serves a request itself.
//
// Command line: quilld [-d] [-p PORT] [-t LEVEL] [-a ADDRESS] [-c MAX]
//                      [-C MAX] [-A PREFIX[,PREFIX...]] [-m MIB]
//   -p  TCP port, 1 to 65535 (default 8320)
//   -t  trace threshold, 0 to 3 (default 2)
//   -a  a numeric IPv4 or IPv6 address to listen on ("::" takes both
//       families); without it every IPv4 address
//   -c  connection children at most, 1 to 65535 (default 256); at the cap
//       the agent accepts again when one ends
//   -C  connections served at once for one client address, 1 to 65535
//       (default 16); one more from that address is closed at once
//   -A  the addresses that may connect: numeric IPv4 or IPv6 prefixes
//       (ADDRESS or ADDRESS/BITS), comma-separated; default every address.
//       Others are closed at once. Refusals are traced once a minute per
//       address.
//   -m  memory bound of each connection child in MiB beyond what it had at
//       the fork, 0 for none (default 1024)
//   -d  stay in the foreground; a start that fails is also told on stderr
// SIGHUP reopens the trace log (after a rotation); SIGINT and SIGTERM end
// the agent.
// Any other option, a value out of its range, or an operand: a line naming
// it and the usage line on stderr, exit status 1, nothing started.
//
// Exit status: 0 after an orderly shutdown; 1 for a bad command line; 2
// when daemonizing fails, the server socket cannot be made, or the port
// cannot be bound in time.
#ifndef QUILL_SERVER_H
#define QUILL_SERVER_H

#include <sys/socket.h>

#define SRV_DEFAULT_PORT 8320u
#define SRV_DEFAULT_TRACE 2u
// Connections waiting to be accepted: the system's limit. With a queue of
// 5, clients beyond a handful at once lose their handshake and wait for
// TCP's retransmissions (1 to 31 seconds), or are reset in the end.
#define SRV_LISTEN_BACKLOG SOMAXCONN
#define SRV_BIND_PAUSE 5     // seconds between bind attempts
#define SRV_BIND_LIMIT 120   // seconds of pauses before giving up
#define SRV_SHUTDOWN_WAIT 60 // seconds to wait for a child at shutdown
#define SRV_DEFAULT_MAX_CHILDREN 256u
// Connections one address may hold at once: room for a scraper asking a
// few paths in parallel, far below the children cap.
#define SRV_DEFAULT_PER_ADDRESS 16u
#define SRV_OPTIONS "p:t:da:c:C:A:m:"
#define SRV_USAGE                                                                                            \
    "usage: quilld [-d] [-p PORT] [-t LEVEL] [-a ADDRESS] [-c MAX] [-C MAX] [-A PREFIX[,PREFIX...]] [-m "    \
    "MIB]"

#define SRV_IMPL_VERSION "1.0"
#define SRV_INTERFACE_VERSION "1.0"
#define SRV_AGENT_OK "OK"
#define SRV_AGENT_MISCONFIGURED "misconfigured"

#endif
