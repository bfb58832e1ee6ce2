// Writes pbxlink-host.conf(5) to the file named; run by the build.
#include <cstdio>
#include <fstream>

#include "app/settings_page.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pbxlink-host-settings-page VERSION OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << pbxhost::SettingsPage(argv[1]);
    out.close();
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
