// The cost of one SCSI request as the Linux FC library sends it: open the
// node, SG_IO a standard INQUIRY, close. Run on the simulated kernel, it
// gives the floor of a scan: requests sent times this.
//   sgio_cost NODE [COUNT]   (default 20000)
// Prints "requests=N seconds=S per_request_us=U".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sgio_cost NODE [COUNT]\n");
        return 1;
    }
    long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
    unsigned char cdb[6] = {0x12, 0, 0, 0, 96, 0};
    unsigned char data[96], sense[32];
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (long i = 0; i < count; i++) {
        int fd = open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "sgio_cost: %s: %s\n", argv[1], std::strerror(errno));
            return 2;
        }
        sg_io_hdr_t h;
        std::memset(&h, 0, sizeof h);
        h.interface_id = 'S';
        h.dxfer_direction = SG_DXFER_FROM_DEV;
        h.cmd_len = sizeof cdb;
        h.cmdp = cdb;
        h.dxfer_len = sizeof data;
        h.dxferp = data;
        h.mx_sb_len = sizeof sense;
        h.sbp = sense;
        h.timeout = 30000;
        if (ioctl(fd, SG_IO, &h) != 0) {
            std::fprintf(stderr, "sgio_cost: SG_IO: %s\n", std::strerror(errno));
            close(fd);
            return 2;
        }
        close(fd);
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double s =
        static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
    std::printf("requests=%ld seconds=%.3f per_request_us=%.2f\n", count, s,
                s * 1e6 / static_cast<double>(count));
    return 0;
}
