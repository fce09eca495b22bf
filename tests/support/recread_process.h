// recread run as a user runs it: a child process with standard input from
// /dev/null and its own standard output and error, collected through files.
#ifndef TESTS_SUPPORT_RECREAD_PROCESS_H
#define TESTS_SUPPORT_RECREAD_PROCESS_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace testing_support {

struct RecreadRun {
    int exitStatus = -1;  // -1 when killed by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// A copy of recread and of the build's libraries in folder (made, and left
// readable by everyone), for a child run as another user: the build folder
// may sit where that user cannot reach, as in a private checkout. Returns the
// copy's path. recread finds its libraries beside itself first.
inline std::string recreadCopyIn(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    for (const auto& entry : fs::directory_iterator(binDir())) {
        const std::string name = entry.path().filename().string();
        if (name == "recread" || (name.starts_with("lib") && name.ends_with(".so"))) {
            fs::copy_file(entry.path(), fs::path(folder) / name, fs::copy_options::overwrite_existing);
        }
    }
    return folder + "/recread";
}

// Runs recread with arguments in the locale given (LC_ALL), with the
// environment variables set; the streams go through files in folder. With
// stdoutPath, standard output goes to that file instead and is left there
// (out stays empty).
inline RecreadRun runRecread(const std::vector<std::string>& arguments, const std::string& folder,
                             const std::string& locale = "C.UTF-8",
                             const std::vector<std::pair<std::string, std::string>>& environment = {},
                             const std::string& stdoutPath = "") {
    const std::string outPath = stdoutPath.empty() ? folder + "/recread-stdout" : stdoutPath;
    const std::string errPath = folder + "/recread-stderr";
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("LC_ALL", locale.c_str(), 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::string program = binDir() + "/recread";
        std::vector<std::string> copies = arguments;
        std::vector<char*> argv{program.data()};
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    RecreadRun run;
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.err = readBytes(errPath);
    if (stdoutPath.empty()) {
        run.out = readBytes(outPath);
        std::remove(outPath.c_str());
    }
    std::remove(errPath.c_str());
    return run;
}

}  // namespace testing_support

#endif
