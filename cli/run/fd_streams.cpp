#include "run/fd_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "run/signals.h"

namespace kelvor::cli {
namespace fs = std::filesystem;

std::string WriteProblem(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// ---- FdInputBuffer ----

FdInputBuffer::~FdInputBuffer() {
  if (m_owned && m_fd >= 0) ::close(m_fd);
}

bool FdInputBuffer::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a directory";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (m_owned && m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_owned = true;
  setg(m_buffer, m_buffer, m_buffer);
  return true;
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (true) {
    // A stop signal ends the input also while data keeps coming (a line that never ends).
    if (StopSignals::Flag().load() != 0) return traits_type::eof();
    const ssize_t n = ::read(m_fd, m_buffer, sizeof m_buffer);
    if (n > 0) {
      setg(m_buffer, m_buffer, m_buffer + n);
      return traits_type::to_int_type(*gptr());
    }
    if (n == 0) return traits_type::eof();
    if (errno == EINTR) continue;  // the loop's first test ends the input after a stop signal
    // A failed read is not the end of the input: the stream that called this sets its badbit.
    m_readError = errno;
    throw std::system_error(m_readError, std::generic_category());
  }
}

// ---- FdOutputBuffer ----

FdOutputBuffer::~FdOutputBuffer() {
  if (m_owned && m_fd >= 0) ::close(m_fd);
}

bool FdOutputBuffer::WriteAll(const char* data, std::size_t size) {
  if (m_error != 0) return false;
  while (size > 0) {
    const ssize_t n = ::write(m_fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      m_error = errno;
      return false;
    } else if (n == 0) {
      m_error = EIO;
      return false;
    }
    // A write cut short by a stop signal (a full pipe whose reader does not read) is not
    // continued.
    if (size > 0 && StopSignals::Flag().load() != 0) {
      m_error = EINTR;
      return false;
    }
  }
  return true;
}

bool FdOutputBuffer::Drain() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(m_buffer, m_buffer + sizeof m_buffer);
  return WriteAll(m_buffer, size);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize FdOutputBuffer::xsputn(const char* data, std::streamsize size) {
  const auto room = epptr() - pptr();
  if (size <= room) {
    std::memcpy(pptr(), data, static_cast<std::size_t>(size));
    pbump(static_cast<int>(size));
    return size;
  }
  // A large block goes out in one write after what is buffered.
  if (!Drain() || !WriteAll(data, static_cast<std::size_t>(size))) return 0;
  return size;
}

int FdOutputBuffer::sync() {
  return Drain() ? 0 : -1;
}

bool FdOutputBuffer::Close() {
  bool ok = Drain();
  if (m_owned && m_fd >= 0) {
    if (::close(m_fd) != 0 && ok) {
      m_error = errno;
      ok = false;
    }
    m_fd = -1;
  }
  return ok;
}

bool FinishStandardOutput(std::ostream& out, FdOutputBuffer& buffer, int& problem) {
  out.flush();
  bool written = static_cast<bool>(out) && buffer.Error() == 0;
  problem = buffer.Error();
  if (::close(buffer.Fd()) != 0 && errno != EBADF && written) {
    written = false;
    problem = errno;
  }
  return written;
}

bool ProgressBarWanted(int errFd, int rowsFd) {
  if (::isatty(errFd) != 1) return false;
  if (rowsFd < 0 || ::isatty(rowsFd) != 1) return true;
  struct stat err {
  }, rows{};
  if (::fstat(errFd, &err) != 0 || ::fstat(rowsFd, &rows) != 0) return false;
  return err.st_rdev != rows.st_rdev;
}

}  // namespace kelvor::cli
