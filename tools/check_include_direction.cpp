// Checks the include direction of the sources under a repository root and
// lists every include against it; exits 1 when there is one, or when nothing
// could be read.
#include <cstdio>

#include <fmt/format.h>

#include "include_rule.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: check_include_direction <repository root>\n", stderr);
        return 2;
    }
    const auto report = tavrins::tools::check_include_direction(argv[1]);
    if (!report) {
        std::fputs(fmt::format("include direction: {}\n", report.error()).c_str(), stderr);
        return 1;
    }
    for (const auto& violation : report->violations) std::fputs((violation.text() + "\n").c_str(), stderr);
    if (report->files_checked == 0) {
        std::fputs("include direction: no source files found\n", stderr);
        return 1;
    }
    std::fputs(fmt::format("include direction: {} files checked, {} against the direction\n", report->files_checked,
                           report->violations.size())
                   .c_str(),
               stdout);
    if (report->violations.empty()) return 0;
    std::fputs(fmt::format("include direction: {}\n", tavrins::tools::include_direction_text()).c_str(), stderr);
    return 1;
}
