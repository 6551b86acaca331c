#pragma once
// Keyring tests share one private Secret Service (scripts/with-keyring.sh), and one of them
// locks a collection; CTest runs test cases in parallel processes, so each keyring test holds
// this lock for its whole run. The lock file lies in the wrapper's temporary data folder.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace korvane::testing {

class KeyringLock {
  public:
    KeyringLock() {
        const char* data = std::getenv("XDG_DATA_HOME");
        std::string path = std::string(data && *data ? data : "/tmp") + "/korvane-keyring.lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~KeyringLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    KeyringLock(const KeyringLock&) = delete;
    KeyringLock& operator=(const KeyringLock&) = delete;

  private:
    int m_fd = -1;
};

}  // namespace korvane::testing
