/* The stand-in WinDivert.dll (see windivert_stand_in.h). Built once whole and
 * once without each call in turn (STAND_IN_LACKS_<CALL>), for the loader's
 * refusal of an incomplete library. */
#include "platform/win32/testing/windivert_stand_in.h"

#include <stdlib.h>
#include <string.h>

#define EXPORT __declspec(dllexport)
#define QUEUE_SLOTS 16

typedef struct {
  unsigned char* bytes;
  UINT length;
  unsigned char address[STAND_IN_ADDRESS_BYTES];
} Packet;

static SRWLOCK lock = SRWLOCK_INIT;
static CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
static StandInRecord record;
static DWORD next_open_failure;
static int shut_down;
static Packet queue[QUEUE_SLOTS];
static UINT queued;
static Packet sent[QUEUE_SLOTS];
static UINT sent_count;

/* The handle the stand-in gives out: never a kernel object. */
static const HANDLE kHandle = (HANDLE)(ULONG_PTR)0xD1F0;

static Packet copy_packet(const void* bytes, UINT length, const void* address) {
  Packet packet;
  packet.bytes = (unsigned char*)malloc(length > 0 ? length : 1);
  memcpy(packet.bytes, bytes, length);
  packet.length = length;
  memcpy(packet.address, address, STAND_IN_ADDRESS_BYTES);
  return packet;
}

/* Under the lock: FALSE, counted, for a handle it never gave out. */
static BOOL known(HANDLE handle) {
  if (handle == kHandle) return TRUE;
  ++record.foreign_handle_calls;
  return FALSE;
}

#ifndef STAND_IN_LACKS_OPEN
EXPORT HANDLE WinDivertOpen(const char* filter, int layer, INT16 priority, UINT64 flags) {
  DWORD failure;
  AcquireSRWLockExclusive(&lock);
  ++record.opens;
  strncpy(record.filter, filter, STAND_IN_FILTER_BYTES - 1);
  record.filter[STAND_IN_FILTER_BYTES - 1] = '\0';
  record.layer = layer;
  record.priority = priority;
  record.flags = flags;
  failure = next_open_failure;
  next_open_failure = 0;
  shut_down = 0;
  ReleaseSRWLockExclusive(&lock);
  if (failure != 0) {
    SetLastError(failure);
    return INVALID_HANDLE_VALUE;
  }
  return kHandle;
}
#endif

#ifndef STAND_IN_LACKS_RECV
EXPORT BOOL WinDivertRecv(HANDLE handle, void* packet, UINT packet_length, UINT* received_length,
                          void* address) {
  Packet next;
  UINT copied;
  AcquireSRWLockExclusive(&lock);
  if (!known(handle)) {
    ReleaseSRWLockExclusive(&lock);
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ++record.receives_waiting;
  while (queued == 0 && !shut_down) SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
  --record.receives_waiting;
  /* As WinDivert does, queued packets are still given after a shutdown. */
  if (queued == 0) {
    ReleaseSRWLockExclusive(&lock);
    SetLastError(ERROR_NO_DATA);
    return FALSE;
  }
  next = queue[0];
  memmove(queue, queue + 1, (queued - 1) * sizeof(Packet));
  --queued;
  ReleaseSRWLockExclusive(&lock);
  copied = next.length < packet_length ? next.length : packet_length;
  memcpy(packet, next.bytes, copied);
  if (received_length != NULL) *received_length = copied;
  if (address != NULL) memcpy(address, next.address, STAND_IN_ADDRESS_BYTES);
  free(next.bytes);
  if (copied < next.length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}
#endif

#ifndef STAND_IN_LACKS_SEND
EXPORT BOOL WinDivertSend(HANDLE handle, const void* packet, UINT packet_length, UINT* sent_length,
                          const void* address) {
  AcquireSRWLockExclusive(&lock);
  if (!known(handle) || sent_count == QUEUE_SLOTS) {
    ReleaseSRWLockExclusive(&lock);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sent[sent_count++] = copy_packet(packet, packet_length, address);
  ReleaseSRWLockExclusive(&lock);
  if (sent_length != NULL) *sent_length = packet_length;
  return TRUE;
}
#endif

#ifndef STAND_IN_LACKS_SHUTDOWN
EXPORT BOOL WinDivertShutdown(HANDLE handle, int how) {
  AcquireSRWLockExclusive(&lock);
  if (known(handle)) {
    ++record.shutdowns;
    record.shutdown_how = how;
    shut_down = 1;
    WakeAllConditionVariable(&changed);
  }
  ReleaseSRWLockExclusive(&lock);
  return TRUE;
}
#endif

#ifndef STAND_IN_LACKS_CLOSE
EXPORT BOOL WinDivertClose(HANDLE handle) {
  AcquireSRWLockExclusive(&lock);
  if (known(handle)) ++record.closes;
  ReleaseSRWLockExclusive(&lock);
  return TRUE;
}
#endif

EXPORT void StandInGetRecord(StandInRecord* out) {
  AcquireSRWLockExclusive(&lock);
  *out = record;
  ReleaseSRWLockExclusive(&lock);
}

EXPORT void StandInFailNextOpen(DWORD code) {
  AcquireSRWLockExclusive(&lock);
  next_open_failure = code;
  ReleaseSRWLockExclusive(&lock);
}

EXPORT void StandInServe(const void* packet, UINT length, const void* address) {
  AcquireSRWLockExclusive(&lock);
  if (queued < QUEUE_SLOTS) queue[queued++] = copy_packet(packet, length, address);
  WakeAllConditionVariable(&changed);
  ReleaseSRWLockExclusive(&lock);
}

EXPORT UINT StandInSentCount(void) {
  UINT count;
  AcquireSRWLockExclusive(&lock);
  count = sent_count;
  ReleaseSRWLockExclusive(&lock);
  return count;
}

EXPORT BOOL StandInSent(UINT index, void* packet, UINT capacity, UINT* length, void* address) {
  BOOL found = FALSE;
  AcquireSRWLockExclusive(&lock);
  if (index < sent_count) {
    const Packet* p = &sent[index];
    memcpy(packet, p->bytes, p->length < capacity ? p->length : capacity);
    *length = p->length;
    memcpy(address, p->address, STAND_IN_ADDRESS_BYTES);
    found = TRUE;
  }
  ReleaseSRWLockExclusive(&lock);
  return found;
}
