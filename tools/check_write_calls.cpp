// Checks that the program's objects change the disk only through platform's
// durable unit (write_rule.hpp): lists every writing call outside it and
// every allowed exception that matches no call any more, and exits 1 when
// there is one, or when nothing could be read.
//
//   check_write_calls <nm> <objdump> <build root> <object list>
#include <cstdio>

#include <fmt/format.h>

#include "write_rule.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: check_write_calls <nm> <objdump> <build root> <object list>\n", stderr);
        return 2;
    }
    const auto objects = tavrins::tools::read_object_list(argv[4]);
    if (!objects) {
        std::fputs(fmt::format("write calls: {}\n", objects.error()).c_str(), stderr);
        return 1;
    }
    const auto report = tavrins::tools::check_write_calls({argv[1], argv[2]}, argv[3], *objects);
    if (!report) {
        std::fputs(fmt::format("write calls: {}\n", report.error()).c_str(), stderr);
        return 1;
    }
    for (const auto& call : report->calls) std::fputs((call.text() + "\n").c_str(), stderr);
    for (const auto& stale : report->stale_exceptions) {
        std::fputs(fmt::format("tools/write_rule.cpp: an allowed exception that matches no call: {}\n", stale).c_str(),
                   stderr);
    }
    std::fputs(
        fmt::format("write calls: {} objects checked beside {} of the durable unit, {} writing calls outside it\n",
                    report->objects_checked, objects->unit.size(), report->calls.size())
            .c_str(),
        stdout);
    return report->calls.empty() && report->stale_exceptions.empty() ? 0 : 1;
}
