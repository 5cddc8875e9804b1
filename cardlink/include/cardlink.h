/* cardlink: the card adapter library.
 *
 * One open adapter per process (USB first, then the parallel port, or the device named by
 * CARDLINK_DEVICE), one PS2 page (512 data bytes) or PS1 frame (128 bytes) per call.
 * PS2PageReach tells how many PS2 pages the adapter can address.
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

/* Device selection (read by OpenDevice):
 *
 *   CARDLINK_DEVICE unset          USB adapter (libusb), then the parallel port /dev/parport0,
 *                                  then the PS3 Memory Card Adaptor (054c:02ea)
 *   CARDLINK_DEVICE=usb            the USB adapter only; usb:VID:PID names its ids (hex)
 *   CARDLINK_DEVICE=parport        the parallel adapter through ppdev on /dev/parport0;
 *                  parport:/dev/parportN   through ppdev on that device
 *                  parport:0x378           through raw I/O ports at that base (root only)
 *   CARDLINK_DEVICE=image:PATH     a virtual USB adapter holding the card image PATH
 *   CARDLINK_DEVICE=image-parallel:PATH   a virtual parallel adapter holding the card image PATH
 *   PS1 card readers (PS1 cards only; serial ports are opened only when named):
 *   CARDLINK_DEVICE=ps3mca         the PlayStation 3 Memory Card Adaptor (054c:02ea)
 *                  memcarduino:/dev/ttyUSB0   MemCARDuino at 115200 baud
 *                  dexdrive:/dev/ttyS0        DexDrive (PSX model) at 38400 baud
 *                  sim-ps3mca:PATH, sim-memcarduino:PATH, sim-dexdrive:PATH
 *                                  the same readers simulated over the card image PATH (the
 *                                  serial ones on a pseudo-terminal)
 *   CARDLINK_USB=VID:PID           ids of the USB adapter (hex); default 1209:0001
 *   CARDLINK_TRACE (any value)     trace lines on stderr
 *
 * Card images: the file's size and first bytes decide the card and its container.
 *   PS1: 131072 bytes raw (.mcr .mcd .bin ...), DexDrive .gme (3904-byte header), .vgs/.mem
 *   (64-byte header), PSP .vmp (128-byte signed header: read only, changes are refused).
 *   PS2 with ECC: 528 bytes per page (512 data + 16 spare); without ECC: 512 bytes per page;
 *   page counts 1024, 2048, ... 131072 (8 MB cards have 16384 pages, 64 MB cards 131072).
 * Pages and frames are read from the file when asked; every change is written into the file at
 * once, in the order the card receives it, and made durable (fsync) at CloseDevice, so after a
 * crash the file holds what a real card pulled at that moment would hold. The image is locked
 * (flock) from OpenDevice to CloseDevice: another program's OpenDevice fails at once ("PATH is
 * in use by another program" in the trace). Temporary files "PATH.tmp-XXXXXX" an older version
 * left beside the image are removed at OpenDevice. An image the user may not write is read, and
 * its writes and erases fail. A virtual PS2 card behaves like flash: PS2CardErasure sets a
 * 16-page block to 0xFF (on 16 and 32 MB cards a 32-page unit of two blocks); a write can only
 * clear bits, so writing into a page that was not erased fails with a negative result (USB -3,
 * parallel -5) and leaves the page as it was. It writes the ECC of every page it programs
 * into the spare bytes (emulator layout: 12 code bytes, then 4 zero bytes). Page or frame
 * numbers past the card, and commands for the other kind of card, fail too (USB -1 or erase 0,
 * parallel -5 or erase 0).
 *
 * Fault injection on a virtual adapter, read at each OpenDevice of a virtual device:
 *   CARDLINK_SIM_FAULT=<kind>:<n>[,<kind>:<n>...]
 * Card operations are numbered from 1 after that OpenDevice: every GetCard identification,
 * page or frame read, page or frame write and erase is one operation (the resource commands of
 * OpenDevice and CloseDevice are not counted). A fault strikes once, at the first operation
 * numbered n or later that it applies to:
 *   nak         the adapter refuses the command. USB: the command packet fails (-1; erase 0,
 *               GetCard 0 and the device closes). Parallel: wrong acknowledge (-4; erase 0).
 *   short       the data phase stops half way (reads, writes, identification; not erases).
 *               USB: fewer bytes than asked (a short write programs nothing; a short
 *               identification reply is not recognised: GetCard 0). Parallel: -5 (GetCard 0).
 *   timeout     the adapter stops answering. USB: the data phase times out (-5), an erase
 *               packet times out (0), an identification gets no reply (GetCard -1).
 *               Parallel: -5 (erase 0, GetCard 0).
 *   erase-fail  an erase fails and leaves the block as it was (erases only; result 0).
 *   pull        the card is pulled out at that operation and stays out: identification finds
 *               no card (0, the device closes); reads and writes fail (USB -1, parallel -4),
 *               erases give 0.
 *   checksum    (PS1 card readers; reads and writes) a read reply arrives with a wrong checksum;
 *               a write's checksum arrives damaged, so the card stores nothing and says so.
 * The readers try each frame 3 times before the operation fails (no card -4, no reply -5,
 * a reply that never checked out -3), so a single fault is survived.
 * Example: CARDLINK_SIM_FAULT=erase-fail:3,pull:10. A malformed value makes OpenDevice fail. */

/* Negative results of the card operations. */
#define CARDLINK_ERR_PACKET (-1)   /* the command packet did not go out whole (USB) */
#define CARDLINK_ERR_LENGTH (-2)   /* length out of range for the operation; nothing was sent */
#define CARDLINK_ERR_TRANSFER (-3) /* the data phase failed */
#define CARDLINK_ERR_REFUSED (-4)  /* the adapter refused the command (wrong acknowledge) */
#define CARDLINK_ERR_TIMEOUT (-5)  /* the adapter did not answer in time */
#define CARDLINK_ERR_NOT_OPEN (-6) /* no device is open */

/* Card kinds returned by GetCard. */
#define CARDLINK_CARD_NONE 0
#define CARDLINK_CARD_PS1 1
#define CARDLINK_CARD_PS2 2
#define CARDLINK_CARD_EMPTY_REPLY (-1)
/* A PS2 card in an adapter that reads PS1 cards only (the PS3 Memory Card Adaptor): reading it
 * needs the console's keys. The device is closed, as for no card. */
#define CARDLINK_CARD_PS2_NEEDS_PS2_ADAPTER (-2)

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
/* PS2 pages the open adapter can address (0 when no device is open). Both real adapters take
 * 16-bit page numbers: 65536, so the upper half of a 64 MB card is out of their reach (a higher
 * page number addresses the page of its low 16 bits). The virtual USB adapter (image:PATH)
 * reaches every page of its card image. */
CARDLINK_API int32_t PS2PageReach(void);

#ifdef __cplusplus
}
#endif

#endif /* CARDLINK_H */
