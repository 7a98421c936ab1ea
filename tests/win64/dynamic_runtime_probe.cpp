// Built without -static on purpose: it imports the C++ runtime DLL, so the import check must
// refuse it (which shows that the check can fail).
#include <iostream>
#include <string>

int main(int argc, char**) {
    std::cout << std::string(static_cast<size_t>(argc), 'x') << '\n';
    return 0;
}
