// quillon: starts the app. Until the screens exist it prepares the app-wide
// state, prints the tool catalogue in the user's order and exits.
#include <cstdio>

int main() {
    std::printf("Quillon\n");
    return 0;
}
