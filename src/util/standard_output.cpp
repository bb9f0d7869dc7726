#include "util/standard_output.h"

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "os/console.h"
#include "os/interrupt.h"
#include "util/interrupt.h"

namespace olb::util {
namespace {

// The bytes collected before they are written; larger pieces go out at once.
constexpr std::size_t CAPACITY = 64 * 1024;

// A stream buffer without a put area of its own: every insertion calls
// `xsputn` or `overflow`, which take the lock, so the bytes of concurrent
// writers never mix inside the buffer.
class CheckedBuffer final : public std::streambuf {
  public:
    // The reason of the first failed write; none while none failed.
    std::error_code error() {
        const std::lock_guard lock(mutex_);
        return error_;
    }

  protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        const char c = traits_type::to_char_type(ch);
        return put(&c, 1) ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char* data, std::streamsize size) override {
        return put(data, static_cast<std::size_t>(size)) ? size : 0;
    }

    int sync() override {
        const std::lock_guard lock(mutex_);
        return flush_pending() ? 0 : -1;
    }

  private:
    bool put(const char* data, std::size_t size) {
        const std::lock_guard lock(mutex_);
        if (error_) {
            return false;
        }
        if (pending_.size() + size > CAPACITY && !flush_pending()) {
            return false;
        }
        if (size >= CAPACITY) {
            return write_all(data, size);
        }
        pending_.append(data, size);
        return true;
    }

    bool flush_pending() {
        if (error_) {
            return false;
        }
        const bool written = write_all(pending_.data(), pending_.size());
        pending_.clear();
        return written;
    }

    // Writes everything or records why not. A write that Ctrl+C cuts short
    // stops there: the command is about to end.
    bool write_all(const char* data, std::size_t size) {
        while (size > 0) {
            std::error_code error;
            const std::optional<std::size_t> n = os::write_standard_output(data, size, error);
            if (!n) {
                if (error == std::errc::interrupted && !interrupt_requested()) {
                    continue;
                }
                error_ = error;
                return false;
            }
            data += *n;
            size -= *n;
        }
        return true;
    }

    std::mutex mutex_;
    std::string pending_;
    std::error_code error_;
};

// Never destroyed: std::cout is flushed at exit, after static objects go.
CheckedBuffer* g_buffer = nullptr;

}  // namespace

StandardOutputError::StandardOutputError(std::error_code error)
    : std::runtime_error("Cannot write standard output: " + error.message()), error_(error) {}

bool StandardOutputError::closed_pipe() const {
    return error_ == std::errc::broken_pipe;
}

void use_checked_standard_output() {
    os::fail_writes_to_closed_pipes();

    if (g_buffer == nullptr) {
        std::cout.flush();
        g_buffer = new CheckedBuffer;
        std::cout.rdbuf(g_buffer);
    }
}

void check_standard_output() {
    std::cout.flush();
    if (std::cout) {
        return;
    }
    throw_if_interrupted();
    const std::error_code error = g_buffer != nullptr ? g_buffer->error() : std::error_code();
    throw StandardOutputError(error ? error : std::make_error_code(std::errc::io_error));
}

void write_standard_output(std::string_view data) {
    std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
    check_standard_output();
}

}  // namespace olb::util
