// pathview's own options (-r, -g, -o) and their help text.
#include "pv_views.h"

#include <cstring>

int pv_jsonWanted = 0, pv_diffWanted = 0;

int pv_takeOptions(int argc, char** argv, char (*store)[ARGS_VALUE_MAX + 1], int* audit, int* graph,
                   int* order)
{
    int out = 1;
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' || a[1] == '\0' || strcmp(a, "--") == 0)
            break; // the operands start here, as getopt's "+" has it
        char kept[ARGS_VALUE_MAX + 1] = "-";
        size_t n = 1;
        bool takesNext = false;
        for (const char* p = a + 1; *p != '\0'; ++p) {
            if (*p == 'r') {
                ++*audit;
            } else if (*p == 'g') {
                ++*graph;
            } else if (*p == 'o') {
                ++*order;
            } else if (*p == 'J' || *p == 'd') {
                ++*(*p == 'J' ? &pv_jsonWanted : &pv_diffWanted);
            } else {
                if (n < ARGS_VALUE_MAX)
                    kept[n++] = *p;
                if (*p == 't') {
                    // The rest is -t's value; without a rest, the next argument is.
                    size_t rest = strlen(p + 1);
                    if (rest > ARGS_VALUE_MAX - n)
                        rest = ARGS_VALUE_MAX - n;
                    memcpy(kept + n, p + 1, rest);
                    n += rest;
                    takesNext = p[1] == '\0';
                    break;
                }
            }
        }
        kept[n] = '\0';
        if (n > 1) {
            if (strcmp(kept, a) == 0) {
                argv[out++] = argv[i];
            } else {
                memcpy(store[out], kept, n + 1);
                argv[out] = store[out];
                ++out;
            }
        }
        if (takesNext && i + 1 < argc)
            argv[out++] = argv[++i];
    }
    for (; i < argc; ++i)
        argv[out++] = argv[i];
    argv[out] = nullptr;
    return out;
}

void pv_usage(FILE* out)
{
    fprintf(out, "pathview also takes:\n"
                 "-r:  Print the redundancy audit instead of the views: per host and LUN its\n"
                 "     OS devices, paths (adapter port to target port), paths up (when the\n"
                 "     lines carry port states), adapter ports, fabrics, target ports and\n"
                 "     verdict on the paths that are up, flagged LUNs first, and a summary\n"
                 "     line. Exit status 6 when any LUN is flagged.\n"
                 "-g:  Print the topology as a Graphviz DOT document instead (for dot -Tsvg);\n"
                 "     -g twice also draws the LUNs.\n"
                 "-J:  Print the whole model (hosts, adapter ports, targets, LUNs with their\n"
                 "     paths and audit verdicts, switches) as one JSON document instead.\n"
                 "     -r, -g and -J write to stdout, or to stderr when -b passes the lines on;\n"
                 "     no two of them can be given together.\n"
                 "-d OLD NEW: Print what changed from the line file OLD to NEW (\"-\": stdin),\n"
                 "     per host, the LUNs that lost redundancy first; with -J as JSON. Exit\n"
                 "     status 0 when nothing changed, 7 when something did, 4 when a file\n"
                 "     cannot be read.\n"
                 "-o:  Order the views naturally: hosts by name; adapter ports, devices and\n"
                 "     LUNs by WWN or LUID, then by name, numbers as numbers (without -o\n"
                 "     each level lists what was read last first).\n"
                 "Other operands are line files, read in turn after stdin (-i). Lines of\n"
                 "several hosts (as sanscan writes them) are viewed together; each host keeps\n"
                 "its own OS devices, and each file's devices stay with that file's hosts. A\n"
                 "line repeated adds nothing; WWNs compare without regard to case.\n"
                 "State lines: u adapter_pwwn,state  v adapter_pwwn,speed\n"
                 "             r adapter_pwwn:target_pwwn,state   (only online is up)\n");
}
