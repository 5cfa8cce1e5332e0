#include <cstdio>

int main() {
    std::printf("Kestrapix %s\n", KP_VERSION);
    return 0;
}
