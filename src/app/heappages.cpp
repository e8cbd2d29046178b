#include "app/heappages.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

namespace {
constexpr char TunablesVariable[] = "GLIBC_TUNABLES";
constexpr char HugePages[] = "glibc.malloc.hugetlb=1";
// Present only in the restarted process: the value the variable had before, or "-" for none.
constexpr char SavedVariable[] = "TALLYBOX_SAVED_GLIBC_TUNABLES";
} // namespace

void StartWithLargeHeapPages(char **argv)
{
#if defined(__linux__) && defined(__GLIBC__)
    if (const char *saved = std::getenv(SavedVariable)) {
        if (std::strcmp(saved, "-") == 0)
            unsetenv(TunablesVariable);
        else
            setenv(TunablesVariable, saved, 1);
        unsetenv(SavedVariable);
        return;
    }
    const char *current = std::getenv(TunablesVariable);
    if (current && std::strstr(current, HugePages))
        return; // asked for already
    const bool hadValue = current != nullptr;
    const std::string before = hadValue ? current : "";
    setenv(SavedVariable, hadValue ? before.c_str() : "-", 1);
    setenv(TunablesVariable, (before.empty() ? std::string() : before + ":").append(HugePages).c_str(), 1);
    // By its own path, not /proc/self/exe: the process keeps its name.
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) {
        path[length] = '\0';
        execv(path, argv);
    }
    // Not restarted: go on as started.
    if (hadValue)
        setenv(TunablesVariable, before.c_str(), 1);
    else
        unsetenv(TunablesVariable);
    unsetenv(SavedVariable);
#else
    (void)argv;
#endif
}
