// Stands in for a driver library in the registration tests.
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) long DllRegisterServer()
{
    if (const char *mark = std::getenv("ORVANE_FAKE_DRIVER_MARK")) {
        if (std::FILE *file = std::fopen(mark, "w"))
            std::fclose(file);
    }
    return 0;
}
