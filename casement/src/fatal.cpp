/*
 * Writes the message to standard error in one piece, flushes it and ends the process through exit
 * with fatal_exit_status.
 */
#include <casement/fatal.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace casement {

void fatal(std::string_view message) {
    std::string report = "casement: fatal error: ";
    report.append(message);
    report += '\n';
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    std::exit(fatal_exit_status);
}

}  // namespace casement
