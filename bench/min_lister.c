/* The floor for listing a pack: stream the directory through one buffer and print each
 * record's name field up to its first zero byte, as it is (no conversion, no checks beyond
 * what reading needs). With a second argument it prints only the names that hold that text,
 * found with memmem: the floor for `zrk find`. TEXT is given in UTF-8 and searched in its GBK
 * form, as zrk does.
 * Build: cc -O2 -o min_lister bench/min_lister.c
 * Usage: min_lister PACK [TEXT] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { COUNT_AT = 50, DIR_AT = 54, RECORD = 304, NAME = 260, BLOCK = 2048 };

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char gbk[1024];
  const char* needle = NULL;
  size_t needleLen = 0;
  if (argc > 2) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    char* in = argv[2];
    char* to = gbk;
    size_t inLeft = strlen(in), outLeft = sizeof gbk;
    if (cd == (iconv_t)-1 || iconv(cd, &in, &inLeft, &to, &outLeft) == (size_t)-1) return 2;
    needle = gbk;
    needleLen = (size_t)(to - gbk);
  }
  int fd = open(argv[1], O_RDONLY);
  uint8_t c[4];
  if (fd < 0 || pread(fd, c, 4, COUNT_AT) != 4) return 1;
  const int64_t count = (int64_t)(c[0] | c[1] << 8 | c[2] << 16 | (uint32_t)c[3] << 24);
  static uint8_t block[BLOCK * RECORD];
  static char out[1 << 20];
  size_t used = 0;
  for (int64_t first = 0; first < count; first += BLOCK) {
    const int64_t n = count - first < BLOCK ? count - first : BLOCK;
    if (pread(fd, block, (size_t)(n * RECORD), DIR_AT + first * RECORD) != n * RECORD) return 1;
    for (int64_t k = 0; k < n; ++k) {
      const uint8_t* rec = block + k * RECORD;
      const uint8_t* zero = memchr(rec, 0, NAME);
      const size_t len = zero ? (size_t)(zero - rec) : NAME;
      if (needle && !memmem(rec, len, needle, needleLen)) continue;
      if (used + len + 1 > sizeof out) {
        fwrite(out, 1, used, stdout);
        used = 0;
      }
      memcpy(out + used, rec, len);
      out[used + len] = '\n';
      used += len + 1;
    }
  }
  fwrite(out, 1, used, stdout);
  return fflush(stdout) == 0 ? 0 : 1;
}
