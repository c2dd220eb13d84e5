#include "platform/winapi/LibraryLoader.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

struct KnownLibrary {
    const char* WindowsName; // without ".dll"
    const char* FileName;
};

constexpr KnownLibrary KnownLibraries[] = {
    {"winmm", TOLVA_MCI_FILE_NAME},
};

// "winmm.dll", "WINMM.DLL" and "winmm" all name the same library, as on Windows.
const KnownLibrary* FindKnown(const char* name) {
    std::string base = name;
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0)
        base.resize(base.size() - 4);
    for (const KnownLibrary& known : KnownLibraries)
        if (strcasecmp(base.c_str(), known.WindowsName) == 0)
            return &known;
    return nullptr;
}

// The folder, with its trailing slash, of the module that holds the given address.
std::string FolderOfModule(const void* address) {
    std::string path;
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname &&
        std::string(info.dli_fname).find('/') != std::string::npos) {
        path = info.dli_fname;
    } else {
        // The main program may be reported without a path of its own.
        char exe[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return {};
        path.assign(exe, static_cast<size_t>(n));
    }
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

// Not inlined: the return address must lie in the module that asks.
__attribute__((noinline)) HMODULE LoadLibraryA(const char* fileName) {
    if (!fileName || !*fileName)
        return nullptr;
    std::string path = fileName;
    if (const KnownLibrary* known = FindKnown(fileName))
        path = FolderOfModule(__builtin_extract_return_addr(__builtin_return_address(0))) +
               known->FileName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, procName));
}

BOOL FreeLibrary(HMODULE module) {
    return module && dlclose(module) == 0;
}
