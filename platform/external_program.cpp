#include "platform/external_program.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/dos_files.h"

bool programPath(const DosFiles& files, std::string_view name, std::string& path) {
    if (!name.empty() && name.front() == '/') {
        path = std::string(name);
        return true;
    }
    return dosToLinuxPath(files, name, path);
}

bool runExternalProgram(Console& console, const std::string& program, const std::string& argument) {
    suspendLiveConsole(console);
    // While the editor runs the terminal is in its normal mode, where Ctrl+C
    // signals the whole foreground group: it is meant for the editor, not for us.
    struct sigaction ignore {}, oldInterrupt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    bool ran = false;
    pid_t child = fork();
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
        execv(program.c_str(), arguments);
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ran = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    resumeLiveConsole(console);
    return ran;
}
