/* A stand-in for WinDivert.dll, built for the loader's tests and never
 * shipped: the same five calls, with WinDivert 2.2's signatures, over a
 * scripted queue instead of a driver, and a record of every call. The test
 * reaches its controls through GetProcAddress on the module the diverter
 * loaded, since linking to it would let the system's loader find it. One
 * handle at a time; all calls are safe from any thread. */
#ifndef PARENTAL_WINDIVERT_STAND_IN_H
#define PARENTAL_WINDIVERT_STAND_IN_H

#include <windows.h>

#define STAND_IN_ADDRESS_BYTES 80
#define STAND_IN_FILTER_BYTES 512

/* What the stand-in was asked so far. */
typedef struct {
  int opens;
  char filter[STAND_IN_FILTER_BYTES]; /* of the latest open, cut to fit */
  int layer;
  INT16 priority;
  UINT64 flags;
  int shutdowns;
  int shutdown_how; /* of the latest shutdown */
  int closes;
  int receives_waiting;     /* receives blocked on an empty queue */
  int foreign_handle_calls; /* calls with a handle it never gave out */
} StandInRecord;

/* The record so far. */
typedef void (*StandInGetRecordCall)(StandInRecord* record);
/* The next open fails with `code` as its last error. */
typedef void (*StandInFailNextOpenCall)(DWORD code);
/* Queues a packet for the receives, with its 80 address bytes. */
typedef void (*StandInServeCall)(const void* packet, UINT length, const void* address);
/* The number of packets sent so far. */
typedef UINT (*StandInSentCountCall)(void);
/* The `index`th packet sent: its length, at most `capacity` of its bytes,
 * and its 80 address bytes. FALSE when there is no such packet. */
typedef BOOL (*StandInSentCall)(UINT index, void* packet, UINT capacity, UINT* length,
                                void* address);

#endif
