/* The floor of a one-point answer from a fresh process: what any program that gives it must do.
   It opens the same files kelvor-cli field opens (the geoid grid, mapped after checking its type
   and length, and the WMM2025 coefficient file, read), and prints one number taken from each: a
   geoid height near Beijing and the model file's length. Plain C on the C library alone, so its
   start is the dynamic loader's and the kernel's least. Usage: kelvor_start_floor DATA_DIR */
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char path[4096];
  snprintf(path, sizeof path, "%s/EGM9615.BIN", argv[1]);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != 1441 * 721 * 4)
    return 1;
  const float* heights = mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (heights == MAP_FAILED) return 1;
  snprintf(path, sizeof path, "%s/models/WMM2025.COF", argv[1]);
  char text[8192];
  fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  const ssize_t length = read(fd, text, sizeof text);
  close(fd);
  /* Row 200 (40 N), column 465 (116.25 E). */
  printf("%.2f %zd\n", heights[200 * 1441 + 465], length);
  return length > 0 ? 0 : 1;
}
