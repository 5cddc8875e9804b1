/* cardlink: the card adapter library.
 *
 * One open adapter per process (USB first, then the parallel port, or the device named by
 * CARDLINK_DEVICE), one PS2 page (512 data bytes) or PS1 frame (128 bytes) per call.
 * Results are plain integers: byte counts, 1/0, or negative codes. Nothing is thrown. */
#ifndef CARDLINK_H
#define CARDLINK_H

#include <stdint.h>

#if defined(CARDLINK_BUILDING)
#define CARDLINK_API __attribute__((visibility("default")))
#else
#define CARDLINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Card kinds returned by GetCard. */
#define CARDLINK_CARD_NONE 0
#define CARDLINK_CARD_PS1 1
#define CARDLINK_CARD_PS2 2
#define CARDLINK_CARD_EMPTY_REPLY (-1)

CARDLINK_API int32_t OpenDevice(void);
CARDLINK_API int32_t CloseDevice(void);
CARDLINK_API int32_t IsOpen(void);
CARDLINK_API int32_t IsUSB(void);
CARDLINK_API intptr_t DriverHandle(void);
CARDLINK_API void SetCardType(int32_t cardType);
CARDLINK_API int32_t GetCard(void);
CARDLINK_API int32_t PS1CardRead(int32_t frame, uint8_t* buffer, int32_t length);
CARDLINK_API int32_t PS2CardRead(int32_t page, uint8_t* buffer, int32_t length);
CARDLINK_API int32_t PS1CardWrite(int32_t frame, uint8_t* buffer, int32_t length);
CARDLINK_API int32_t PS2CardWrite(int32_t page, uint8_t* buffer, int32_t length);
CARDLINK_API int32_t PS2CardErasure(int32_t page);
CARDLINK_API int32_t PS1CardDelete(int32_t frame, uint8_t* buffer, int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* CARDLINK_H */
