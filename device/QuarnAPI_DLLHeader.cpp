/*
 * Passes each D2XX call of the device code to the back end returned by D2xxBackend(), after
 * checking its pointers. A null handle gives FT_INVALID_HANDLE and a null required pointer
 * FT_INVALID_PARAMETER, and in both cases the back end is never reached. Output counts and handles
 * are handed to the back end by reference, so it writes straight into the caller's variable.
 */
#include "device/QuarnAPI_DLLHeader.h"

#include "device/D2xxBackend.h"

FT_STATUS FT_CreateDeviceInfoList(uint32_t* lpdwNumDevs) {
  if (!lpdwNumDevs) return FT_INVALID_PARAMETER;
  return D2xxBackend().CreateDeviceInfoList(*lpdwNumDevs);
}

FT_STATUS FT_GetDeviceInfoList(PFT_DEVICE_LIST_INFO_NODE pDest, uint32_t* lpdwNumDevs) {
  if (!pDest || !lpdwNumDevs) return FT_INVALID_PARAMETER;
  return D2xxBackend().GetDeviceInfoList(pDest, *lpdwNumDevs);
}

FT_STATUS FT_Open(int32_t deviceNumber, FT_HANDLE* pHandle) {
  if (!pHandle) return FT_INVALID_PARAMETER;
  *pHandle = nullptr;
  // The handle was set to null just before, so when the back end fails without writing it,
  // Quarn_Open's null check on the handle still holds.
  return D2xxBackend().Open(deviceNumber, *pHandle);
}

FT_STATUS FT_Close(FT_HANDLE ftHandle) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().Close(ftHandle);
}

FT_STATUS FT_ResetDevice(FT_HANDLE ftHandle) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().ResetDevice(ftHandle);
}

FT_STATUS FT_GetQueueStatus(FT_HANDLE ftHandle, uint32_t* dwRxBytes) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  // The handle is checked first, so a null handle with a null count pointer reports
  // FT_INVALID_HANDLE, not FT_INVALID_PARAMETER.
  if (!dwRxBytes) return FT_INVALID_PARAMETER;
  return D2xxBackend().GetQueueStatus(ftHandle, *dwRxBytes);
}

FT_STATUS FT_Read(FT_HANDLE ftHandle, void* lpBuffer, uint32_t dwBytesToRead,
                  uint32_t* lpBytesReturned) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  // A null buffer is accepted only when dwBytesToRead is 0; a read of 1 or more bytes needs a
  // buffer.
  if (!lpBytesReturned || (!lpBuffer && dwBytesToRead > 0)) return FT_INVALID_PARAMETER;
  *lpBytesReturned = 0;
  // The count was cleared beforehand, so a read that fails reports 0 bytes unless the back end
  // sets it.
  return D2xxBackend().Read(ftHandle, lpBuffer, dwBytesToRead, *lpBytesReturned);
}

FT_STATUS FT_Write(FT_HANDLE ftHandle, const void* lpBuffer, uint32_t dwBytesToWrite,
                   uint32_t* lpBytesWritten) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  // The same rule as FT_Read: a null buffer passes only with a count of 0, and the written count
  // starts at 0.
  if (!lpBytesWritten || (!lpBuffer && dwBytesToWrite > 0)) return FT_INVALID_PARAMETER;
  *lpBytesWritten = 0;
  return D2xxBackend().Write(ftHandle, lpBuffer, dwBytesToWrite, *lpBytesWritten);
}

FT_STATUS FT_SetUSBParameters(FT_HANDLE ftHandle, uint32_t ulInTransferSize,
                              uint32_t ulOutTransferSize) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().SetUSBParameters(ftHandle, ulInTransferSize, ulOutTransferSize);
}

FT_STATUS FT_SetChars(FT_HANDLE ftHandle, uint8_t EventChar, uint8_t EventCharEnabled,
                      uint8_t ErrorChar, uint8_t ErrorCharEnabled) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().SetChars(ftHandle, EventChar, EventCharEnabled, ErrorChar, ErrorCharEnabled);
}

FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, uint32_t ReadTimeout, uint32_t WriteTimeout) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().SetTimeouts(ftHandle, ReadTimeout, WriteTimeout);
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE ftHandle, uint8_t ucLatency) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().SetLatencyTimer(ftHandle, ucLatency);
}

FT_STATUS FT_SetFlowControl(FT_HANDLE ftHandle, uint16_t usFlowControl, uint8_t uXon,
                            uint8_t uXoff) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().SetFlowControl(ftHandle, usFlowControl, uXon, uXoff);
}

FT_STATUS FT_SetBitMode(FT_HANDLE ftHandle, uint8_t ucMask, uint8_t ucEnable) {
  if (!ftHandle) return FT_INVALID_HANDLE;
  return D2xxBackend().SetBitMode(ftHandle, ucMask, ucEnable);
}
