// Writes the unit tests' fixture host into a folder (for the test through
// the system's wrapper): lfc_mktree DIR.
#include "lfc_san.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lfc_mktree DIR\n");
        return 2;
    }
    // The tree removes itself when it goes away: copy it out first.
    lfctest::Tree t;
    lfctest::buildSan(t);
    std::string cmd = "cp -a '" + t.root() + "/.' '" + argv[1] + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
