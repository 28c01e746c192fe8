// Preloaded into the app by tray_late_test.sh: a system where the app's program cannot be started
// again (exec refused: /proc not mounted, the file gone, no memory). The app starts itself anew
// through execveat on a descriptor of its program, or an exec of /proc/self/exe; every other
// program still runs.

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool ownProgram(const char* path) { return path && std::strcmp(path, "/proc/self/exe") == 0; }

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int execveat(int, const char*, char* const[], char* const[], int) {
    errno = EACCES;
    return -1;
}

int fexecve(int, char* const[], char* const[]) {
    errno = EACCES;
    return -1;
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    if (ownProgram(path)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(const char*, char* const[], char* const[])>("execve")(path, argv, envp);
}

int execv(const char* path, char* const argv[]) {
    if (ownProgram(path)) {
        errno = EACCES;
        return -1;
    }
    return next<int (*)(const char*, char* const[])>("execv")(path, argv);
}

}  // extern "C"
