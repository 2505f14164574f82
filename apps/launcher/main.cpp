// The launcher. Its start road is not built yet: this program only proves that the
// framework links and says so.
#include <cstdio>

int main()
{
    std::puts("KorvandiStarter: built. The start road of the launcher is not available in this build yet.");
    return 1;
}
