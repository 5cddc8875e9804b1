// diffscan-run: without arguments it opens the search dialog the way the main program does
// (loads libdiffscan.so from its own folder and calls CallMyDlg); with a command it runs one scan.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "diffscan/run_commands.h"

namespace {

std::string ExecutableDir()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string dir(path, static_cast<std::size_t>(n));
    const auto slash = dir.rfind('/');
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
}

int OpenDialog()
{
    // Beside the program in the build tree; in the project's library folder once installed.
    const std::string dir = ExecutableDir();
    const std::string candidates[] = {dir + "/libdiffscan.so",
                                      dir + "/" + DIFFSCAN_LIBDIR_FROM_BINDIR + "/libdiffscan.so"};
    std::string errors;
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            errors += std::string("\n  ") + ::dlerror();
            continue;
        }
        auto* call = reinterpret_cast<void (*)()>(::dlsym(library, "CallMyDlg"));
        if (call == nullptr) {
            std::cerr << "diffscan-run: " << path << " has no CallMyDlg\n";
            return 1;
        }
        call();
        // The library stays loaded: it registered Qt types, which must not be unloaded.
        return 0;
    }
    std::cerr << "diffscan-run: cannot load libdiffscan.so from " << candidates[0] << " or " << candidates[1]
              << errors << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return OpenDialog();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return diffscan::RunScanCommand(args, std::cout, std::cerr);
}
