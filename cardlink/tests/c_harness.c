/* Calls the exports from C, linked against the shared library: the C interface itself. */
#include <cardlink.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failures = 0;

#define CHECK_EQ(actual, expected)                                                        \
  do {                                                                                    \
    long long a_ = (long long)(actual), e_ = (long long)(expected);                       \
    if (a_ != e_) {                                                                       \
      fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
      ++failures;                                                                         \
    }                                                                                     \
  } while (0)

int main(void) {
  char path[] = "/tmp/cardlink-c-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 2;
  {
    static uint8_t zeros[131072];
    if (write(fd, zeros, sizeof zeros) != (ssize_t)sizeof zeros) return 2;
    close(fd);
  }
  char device[64];
  snprintf(device, sizeof device, "image:%s", path);
  setenv("CARDLINK_DEVICE", device, 1);
  unsetenv("CARDLINK_SIM_FAULT");

  uint8_t frame[128], back[512];
  for (int i = 0; i < 128; ++i) frame[i] = (uint8_t)(i * 3 + 1);

  CHECK_EQ(IsOpen(), 0);
  CHECK_EQ(DriverHandle(), -1);
  CHECK_EQ(OpenDevice(), 1);
  CHECK_EQ(IsUSB(), 1);
  CHECK_EQ(GetCard(), CARDLINK_CARD_PS1);
  CHECK_EQ(PS1CardWrite(1000, frame, 128), 128);
  CHECK_EQ(PS1CardWrite(1000, frame, 129), CARDLINK_ERR_LENGTH);
  CHECK_EQ(PS1CardRead(1000, back, 512), 128);
  CHECK_EQ(memcmp(back, frame, 128), 0);
  CHECK_EQ(PS1CardDelete(1000, frame, 128), 1);
  CHECK_EQ(PS2CardRead(0, back, 512), CARDLINK_ERR_PACKET); /* no PS2 card in there */
  SetCardType(2);
  CHECK_EQ(CloseDevice(), 1);
  CHECK_EQ(IsOpen(), 0);
  CHECK_EQ(PS1CardRead(1000, back, 128), CARDLINK_ERR_NOT_OPEN);

  /* The frame is in the file once the device is closed. */
  FILE* f = fopen(path, "rb");
  if (f == NULL || fseek(f, 1000L * 128, SEEK_SET) != 0 || fread(back, 1, 128, f) != 128) {
    ++failures;
  } else {
    CHECK_EQ(memcmp(back, frame, 128), 0);
  }
  if (f != NULL) fclose(f);
  unlink(path);
  if (failures != 0) fprintf(stderr, "%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
