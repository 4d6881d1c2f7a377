#pragma once

// Control entry points of the D2XX stand-in (libftd2xx.so built from this
// folder). A test that wants to script the fake device loads the stand-in by
// the same bare name as the program does and looks these up; see README.md.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets the devices, the call log, the bytes written and queued, the
// injected failures, line timing and the modem lines, and closes every handle.
void FTStandin_Reset(void);
// A device that FT_OpenEx finds by serial number (flags 1) or description (flags 2).
void FTStandin_AddDevice(const char* serialNumber, const char* description);
// Bytes that the device has received for FT_GetQueueStatus and FT_Read.
void FTStandin_QueueRx(const unsigned char* bytes, size_t count);
// The nth call (1 = the next one) of entry `name` from now on returns `status`
// and does nothing; nth 0 makes every call of it fail.
void FTStandin_FailCall(const char* name, unsigned nth, unsigned status);
// With line timing on, FT_Write takes the time its bytes need on the line at
// the speed and framing set; it returns once the last byte has entered the
// chip's transmit buffer of `txBufferBytes` (0: once it has left the line).
void FTStandin_SetLineTiming(int on, unsigned txBufferBytes);
// The modem status bits the device reports (CTS 0x10, DSR 0x20). Under the
// DTR/DSR handshake FT_Write waits for DSR, within its write time-out.
void FTStandin_SetModemStatus(unsigned status);
// The call log of the latest 20,000 calls, one line per call
// ("FT_Purge(h1, 1) = 0"); copies at most `capacity` bytes and returns the
// full length.
size_t FTStandin_Log(char* buffer, size_t capacity);
// Every byte FT_Write took so far, in order; same copying rule.
size_t FTStandin_Written(unsigned char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif
