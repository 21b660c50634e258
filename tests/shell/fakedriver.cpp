// Stands in for a driver library in the registration tests.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#define DRIVER_ENTRY __declspec(dllexport)
#else
#define DRIVER_ENTRY __attribute__((visibility("default")))
#endif

extern "C" DRIVER_ENTRY long DllRegisterServer()
{
    if (const char *mark = std::getenv("ORVANE_FAKE_DRIVER_MARK")) {
        if (std::FILE *file = std::fopen(mark, "w"))
            std::fclose(file);
    }
    return 0;
}
