#include "Kestrapix/KestrapixMain.h"

#include <cstdlib>

#include <unistd.h>

namespace {

// The text engine's OpenMP threads spin for a while after every recognition, burning cores while the user
// works; one thread per engine is also faster here, where lines are shared among engines of their own.
// The OpenMP runtime reads its limits once, when it is loaded before main, so setting the variable now only
// reaches a fresh image of this program. The variable being set is what stops a second restart; a limit the
// user chose is left alone, and a failed restart carries on as it is.
void restartWithOneOpenMPThread(char** argv) {
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr || setenv("OMP_THREAD_LIMIT", "1", 1) != 0) {
        return;
    }
    execv("/proc/self/exe", argv);
}

} // namespace

int main(int argc, char** argv) {
    restartWithOneOpenMPThread(argv);
    return kp::KestrapixMain::main(argc, argv);
}
