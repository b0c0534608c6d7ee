// The client side of bench/abuse_bench.sh.
//   abuse_client post PORT FILE         POSTs the file's bytes, prints
//                                       "seconds bytes closed" of the answer
//                                       (closed: 1 when it ends in the closing
//                                       envelope line)
//   abuse_client burst PORT N REQUESTS  opens N connections from 127.0.0.1
//                                       at once (non-blocking, never closed
//                                       until the end) while 127.0.0.2 makes
//                                       REQUESTS GETs one after another;
//                                       prints "median p95 max failed" of the
//                                       station's seconds per request
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

using quilltest::connectFrom;

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends the bytes and reads the answer until the agent closes.
std::string exchange(int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

int post(unsigned port, const char* file)
{
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int fd = connectFrom("127.0.0.1", port, true);
    if (fd < 0)
        return 1;
    double start = now();
    std::string r =
        exchange(fd, "POST / HTTP/1.0\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    double took = now() - start;
    close(fd);
    bool closed = r.size() >= 19 && r.compare(r.size() - 19, 19, "</QUILL.RESPONSE>\r\n") == 0;
    printf("%.2f %zu %d\n", took, r.size(), closed ? 1 : 0);
    return 0;
}

int burst(unsigned port, int n, int requests)
{
    struct rlimit files = {static_cast<rlim_t>(n + 256), static_cast<rlim_t>(n + 256)};
    setrlimit(RLIMIT_NOFILE, &files);
    std::atomic<bool> done {false};
    std::thread attacker([&] {
        std::vector<int> fds;
        for (int i = 0; i < n && !done; i++) {
            int fd = connectFrom("127.0.0.1", port, false);
            if (fd >= 0)
                fds.push_back(fd);
        }
        while (!done)
            usleep(10000);
        for (int fd : fds)
            close(fd);
    });
    usleep(200000); // the burst is under way
    std::vector<double> seconds;
    int failed = 0;
    for (int i = 0; i < requests; i++) {
        double start = now();
        int fd = connectFrom("127.0.0.2", port, true);
        std::string r = fd >= 0 ? exchange(fd, "GET / HTTP/1.0\r\n\r\n") : std::string();
        if (fd >= 0)
            close(fd);
        seconds.push_back(now() - start);
        failed += r.find("</QUILL.RESPONSE>") == std::string::npos ? 1 : 0;
    }
    done = true;
    attacker.join();
    std::sort(seconds.begin(), seconds.end());
    printf("%.3f %.3f %.3f %d\n", seconds[seconds.size() / 2],
           seconds[std::min(seconds.size() - 1, seconds.size() * 95 / 100)], seconds.back(), failed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "post") == 0)
        return post(static_cast<unsigned>(atoi(argv[2])), argv[3]);
    if (argc == 5 && strcmp(argv[1], "burst") == 0)
        return burst(static_cast<unsigned>(atoi(argv[2])), atoi(argv[3]), atoi(argv[4]));
    fprintf(stderr, "usage: abuse_client post PORT FILE | burst PORT N REQUESTS\n");
    return 2;
}
