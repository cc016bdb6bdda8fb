// The process entry: run() and nothing else. Arguments are ignored.
#include "lib/run.hpp"

int main() {
    quorvanta::lib::run();
    return 101;  // run() ends the process itself; reaching here means a fatal error
}
