#pragma once

#include <system_error>
#include <utility>

namespace kp {

// Owns one open file descriptor and closes it when it goes. Negative means none.
class FileDescriptor final {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

    // Closing reports the last write errors of some file systems (NFS, quotas): callers that wrote check
    // it. The destructor closes without looking.
    [[nodiscard]] std::error_code close();

private:
    void reset() noexcept;
    int fd_ = -1;
};

} // namespace kp
