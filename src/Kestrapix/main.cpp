/*
 * Hands control to KestrapixMain and passes its result back as exit code.
 */
#include "Kestrapix/KestrapixMain.h"

int main(int argc, char** argv) {
    return kp::KestrapixMain::main(argc, argv);
}
