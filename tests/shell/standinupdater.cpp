// Stands in for the updater: notes how it was started in "update-ran.txt" beside itself, the
// number of its arguments on the first line and its working folder on the second.

#include <filesystem>
#include <fstream>

int main(int argc, char *argv[])
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::absolute(fs::path(argv[0])).parent_path();
    const fs::path written = folder / "update-ran.tmp";
    {
        std::ofstream out(written, std::ios::binary);
        out << "arguments: " << argc - 1 << '\n' << fs::current_path().string() << '\n';
        if (!out)
            return 1;
    }
    // Renamed whole, so a reader never sees half of it.
    std::error_code error;
    fs::rename(written, folder / "update-ran.txt", error);
    return error ? 1 : 0;
}
