// Files and signals of a command: an input read straight from a file descriptor, outputs that
// appear whole or not at all, and the stop signals.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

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

// Where the bytes of an output path go, decided from the path as given (a link is not followed
// for the decision):
// - kReplace: a regular file or a new path (for a symbolic link, the file it leads to) is written
//   under a temporary name in its directory and renamed over it at the end, so that it appears
//   whole or not at all; an existing file keeps its permissions (and owner and group where the
//   user may set them).
// - kDescriptor: /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N (or a link to one of
//   them) are written through the descriptor the program already holds (1, 2, N), never reopened
//   or truncated, so that `-o /dev/stdout >> log` appends.
// - kDirect: anything else that is not a regular file (a terminal, a FIFO, a device, or a link to
//   one) is opened and written straight through.
struct OutputPlan {
  enum class Kind { kReplace, kDescriptor, kDirect };
  Kind kind = Kind::kReplace;
  std::string target;  // kReplace: the file to replace; kDirect: the path to open
  int fd = -1;         // kDescriptor
};

// The plan for path; false with "cannot write PATH: ..." in error when it cannot be written
// (a directory, a closed descriptor, an unusable link).
bool PlanOutput(const std::string& path, OutputPlan& plan, std::string& error);

// What a path or descriptor resolves to, for telling whether two names mean one file: the device
// and inode of what exists, else the absolute path with every link resolved.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;  // when !exists

  bool operator==(const FileIdentity& other) const;
};

FileIdentity IdentityOfDescriptor(int fd);
FileIdentity IdentityOfInput(const std::string& path);  // follows links
FileIdentity IdentityOfOutput(const OutputPlan& plan);
// What writing to path would reach (IdentityOfOutput of its plan); an empty identity, equal to
// none, when path cannot be written (which is reported when it is opened).
FileIdentity IdentityOfOutputPath(const std::string& path);

// A file a command reads or writes: what its messages call it and what it resolves to. An
// output's name is the option that names it ("-o", "--plot") with its path, or "standard
// output" alone (empty option); an input's is a description ("the coefficient file --cof a.COF").
struct NamedFile {
  std::string option;  // outputs: "-o"; empty for standard output and for inputs
  std::string name;    // outputs: the path as given, or "standard output"; inputs: the description
  FileIdentity identity;
};

// The first output that would be written over one of the inputs or over another output, as one
// line, or empty when there is none: "-o a.COF is the coefficient file --cof a.COF (see
// --help)", "--plot names the same file as standard output: sp.png". An input counts when it is a
// regular file; two outputs when they are one regular file or one name that does not exist yet
// (two outputs to one terminal or pipe are fine, and so is an output that cannot be written,
// which is reported when it is opened).
std::string OutputClash(const std::vector<NamedFile>& outputs,
                        const std::vector<NamedFile>& inputs);

// Writes one output as OutputPlan decides. A temporary file is removed on Discard, on
// destruction without Commit, and by StopSignals when the process ends on a second signal or a
// closed pipe.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Checks that path can be written and opens it (a temporary file, the descriptor or the path
  // itself); false with one line in error ("cannot write out/x.csv: No such file or directory").
  bool Open(const std::string& path, std::string& error);
  std::ostream& Stream() { return m_stream; }
  // Finish, then the temporary file renamed over the target.
  bool Commit(std::string& error);
  // Closes and removes the temporary file; the target is left as it was.
  void Discard();

  const std::string& TemporaryPath() const { return m_temporary; }
  const OutputPlan& Plan() const { return m_plan; }
  // The descriptor the bytes go to, or -1 while none is open.
  int Fd() const { return m_buffer ? m_buffer->Fd() : -1; }

  // Writes every byte and closes; the temporary file stays for Install. False with the message.
  bool Finish(std::string& error);
  // Renames the finished temporary file over the target (nothing to do for other plans); once a
  // stop signal has arrived, removes it instead and fails with "interrupted; PATH was not
  // written".
  bool Install(std::string& error);

 private:
  std::string m_path;  // as given, for messages
  OutputPlan m_plan;
  std::string m_temporary;  // kReplace: the file written until Install
  int m_slot = -1;          // its place among the files a second signal removes
  std::unique_ptr<FdOutputBuffer> m_buffer;
  std::ostream m_stream{nullptr};
};

// The outputs of one command, which appear together or not at all: Commit writes every one to
// its last byte first, then renames the temporary files into place; when a rename fails, the
// outputs already renamed are taken back (a replaced file is restored from a hard link kept
// while committing, a new one removed). Outputs written straight through (a pipe, a terminal)
// cannot be taken back once written.
class OutputSet {
 public:
  // Opens every path; false with the message (and nothing left behind) when one cannot be
  // written or two of them are one file.
  bool Open(const std::vector<std::string>& paths, std::string& error);
  OutputFile& operator[](std::size_t i) { return *m_files[i]; }
  std::size_t size() const { return m_files.size(); }
  bool Commit(std::string& error);
  void Discard();

 private:
  std::vector<std::unique_ptr<OutputFile>> m_files;
};

// Installs handlers for SIGINT and SIGTERM for its lifetime. The first signal only stores its
// number (read it with Signal() or pass Flag() to a long computation, which stops and cleans up);
// a second one removes the temporary files of open outputs and ends the process at once with
// status 128 + signal. Handlers are installed without SA_RESTART, so a blocking read, write or
// open returns. A thread that may block in a system call is woken with WakeSignal() (see
// WakeThread).
class StopSignals {
 public:
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals();

  static const std::atomic<int>& Flag();
  static int Signal() { return Flag().load(); }
  // The signal that interrupts a thread's blocking system call (a no-op handler while a
  // StopSignals lives; ignored by default otherwise).
  static int WakeSignal() { return SIGURG; }
  // Interrupts a blocking system call of thread (a write to a full pipe, say).
  static void WakeThread(pthread_t thread);
  // Puts the handlers back where a library has replaced them (system() ignores SIGINT while its
  // program runs); a no-op otherwise.
  static void Reclaim();
};

// A closed pipe (`| head`) ends the process as it ends other Unix tools, by SIGPIPE (status 141
// in the shell), quietly; the handler first removes the temporary files of open outputs. main
// installs it once.
void InstallBrokenPipeHandler();
// The geoid grid is mapped, not read: a grid file cut off in place while a command runs (not
// replaced, as an installation replaces it) makes its next read a SIGBUS, which this handler turns
// into a one-line error and status 1. main installs it once.
void InstallBusErrorHandler();

// Writes what is left of standard output (out over buffer, on descriptor 1) and closes the
// descriptor; false when the output did not reach its last byte, with the errno in problem (0
// when the stream failed without one).
bool FinishStandardOutput(std::ostream& out, FdOutputBuffer& buffer, int& problem);

// Whether a progress bar belongs on standard error (errFd): only when it is a terminal and the
// rows (rowsFd, -1 for a file that is not a terminal) do not go to that same terminal.
bool ProgressBarWanted(int errFd, int rowsFd);

// Threads started while one of these lives leave SIGINT and SIGTERM to the thread that made it
// (a new thread inherits its creator's signal mask), so a stop signal always reaches the thread
// that handles it, e.g. one that waits for input.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &m_previous);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t m_previous;
};

}  // namespace kelvor::cli
