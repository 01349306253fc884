// Checks that the sources under a repository root change the disk only
// through platform::DurableChanges, and lists every write call that does not
// and every allowed exception that matches no call any more; exits 1 when
// there is one, or when nothing could be read.
#include <cstdio>

#include <fmt/format.h>

#include "write_rule.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: check_write_calls <repository root>\n", stderr);
        return 2;
    }
    const auto report = tavrins::tools::check_write_calls(argv[1]);
    if (!report) {
        std::fputs(fmt::format("write calls: {}\n", report.error()).c_str(), stderr);
        return 1;
    }
    for (const auto& call : report->calls) std::fputs((call.text() + "\n").c_str(), stderr);
    for (const auto& stale : report->stale_exceptions) {
        std::fputs(fmt::format("tools/write_rule.cpp: an allowed exception that matches no call: {}\n", stale).c_str(),
                   stderr);
    }
    if (report->files_checked == 0) {
        std::fputs("write calls: no source files found\n", stderr);
        return 1;
    }
    std::fputs(fmt::format("write calls: {} files checked, {} outside the durable unit\n", report->files_checked,
                           report->calls.size())
                   .c_str(),
               stdout);
    return report->calls.empty() && report->stale_exceptions.empty() ? 0 : 1;
}
