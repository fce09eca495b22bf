// The temporary files and working folders of this process, kept where a
// signal handler can remove them (fixed slots, no allocation): on the
// signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2; handlers installed only where the
// signal's action is the default one) each temporary file goes, then its
// lock file, then the working folders. Each slot keeps the process that
// registered it, so that a forked child removes only its own files.
#ifndef FILE_WRITER_SIGNAL_REMOVAL_H
#define FILE_WRITER_SIGNAL_REMOVAL_H

#include <string>

namespace standalone::internal::temporaries {

// Keeps name, its target and its lock file's descriptor; false when every slot is taken.
bool registerName(const std::string& name, const std::string& target, int lock);
// Forgets name: removes the temporary file too when removeFile, then its
// lock file, and releases the lock.
void release(const std::string& name, bool removeFile);
// Lists the unnamed file at descriptor, written for target (for
// liveTemporaryOf); false without memory for it.
bool trackUnnamed(int descriptor, const std::string& target);
void forgetUnnamed(int descriptor);

}  // namespace standalone::internal::temporaries

#endif
