// The build-time writer of pellmar's manual page: the configured page with its list of formats
// put in from the one list in code, so that the page and --help cannot drift apart.
#include "pellmar/decoders/played_formats.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The line of the page's template that the list stands in for.
constexpr char Placeholder[] = ".\\\" The formats pellmar plays, put in at build time.";

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_page_formats TEMPLATE PAGE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::ostringstream page;
    bool placed = false;
    for (std::string line; std::getline(in, line);) {
        if (line == Placeholder) {
            page << pellmar::PlayedFormatsPage();
            placed = true;
        } else {
            page << line << '\n';
        }
    }
    if (!in.eof() || !placed) {
        std::fprintf(stderr, "make_page_formats: %s: %s\n", argv[1],
                     placed ? "could not be read" : "holds no place for the formats");
        return 1;
    }
    std::ofstream out(argv[2]);
    out << page.str();
    return out.good() ? 0 : 1;
}
