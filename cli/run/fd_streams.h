// Streams over file descriptors: an input read in large blocks and an output written to its last
// byte, both stopping when a stop signal arrives; how standard output is finished; whether a
// progress bar belongs on the terminal.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kelvor::cli {

// A stream buffer reading a file descriptor in large blocks. Once one of StopSignals' signals has
// arrived the input ends, also when a read was waiting on a pipe or terminal (the signal
// interrupts it); other interruptions are retried.
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd) : m_fd(fd) {}
  FdInputBuffer(const FdInputBuffer&) = delete;
  FdInputBuffer& operator=(const FdInputBuffer&) = delete;
  ~FdInputBuffer() override;

  // Opens path for reading and takes the descriptor; false with one line in error
  // ("cannot read in.csv: No such file or directory") otherwise.
  bool Open(const std::string& path, std::string& error);
  // The errno of a failed read, or 0.
  int ReadError() const { return m_readError; }
  int Fd() const { return m_fd; }

 protected:
  int_type underflow() override;

 private:
  int m_fd = -1;
  bool m_owned = false;
  int m_readError = 0;
  char m_buffer[1 << 16];
};

// A stream buffer writing a file descriptor in large blocks, every byte or an error: a short
// write is continued, an interruption retried unless a stop signal has arrived. The first failed
// write's errno stays in Error() and every later write fails.
class FdOutputBuffer : public std::streambuf {
 public:
  // owned: Close closes the descriptor (a file the program opened); otherwise it stays open.
  explicit FdOutputBuffer(int fd, bool owned = false) : m_fd(fd), m_owned(owned) {
    setp(m_buffer, m_buffer + sizeof m_buffer);
  }
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;
  ~FdOutputBuffer() override;

  int Fd() const { return m_fd; }
  int Error() const { return m_error; }
  // Writes what is buffered and, for an owned descriptor, closes it (a failed close is a failed
  // write too: NFS reports a full disk there); false when any byte was not written.
  bool Close();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  bool WriteAll(const char* data, std::size_t size);
  bool Drain();

  int m_fd = -1;
  bool m_owned = false;
  int m_error = 0;
  char m_buffer[1 << 16];
};

// "cannot write PATH: reason" for an errno; a refused directory is named as such.
std::string WriteProblem(const std::string& path, int error);

// Writes what is left of standard output (out over buffer, on descriptor 1) and closes the
// descriptor; false when the output did not reach its last byte, with the errno in problem (0
// when the stream failed without one).
bool FinishStandardOutput(std::ostream& out, FdOutputBuffer& buffer, int& problem);

// Whether a progress bar belongs on standard error (errFd): only when it is a terminal and the
// rows (rowsFd, -1 for a file that is not a terminal) do not go to that same terminal.
bool ProgressBarWanted(int errFd, int rowsFd);

}  // namespace kelvor::cli
