// The process entry of the Windows program, a GUI-subsystem one: no console
// window opens with it. run() and nothing else; the command line is ignored.
#include "lib/run.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    quorvanta::lib::run();
}
