/*
 * Implements the D2XX back end on real chips through libusb and libftdi1. CreateDeviceInfoList
 * scans USB and keeps a referenced device and a list node per channel of each recognised chip.
 * Open takes an index into that list, probes access, opens the channel with libftdi1 and submits
 * its bulk-in transfer. The transfer's callback strips the modem-status bytes into the channel's
 * FIFO and resubmits. The handle is the channel's own address, which every later call looks up in
 * the open list. FIFOs only grow while some call runs Pump, and every public call holds the one
 * mutex.
 */
#include "device/FtdiBackend.h"

#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>

#include "device/FtdiMapping.h"
#include "platform/Clock.h"

namespace {
// A read time-out of 0 leaves the wait for missing bytes to the layer; it still ends.
constexpr uint32_t kDefaultReadWaitMs = 1000;
// Size of each channel's receive buffer, and the upper bound for SetUSBParameters.
constexpr uint32_t kMaxTransferSize = 65536;
// Bulk-in size of a newly opened channel, until SetUSBParameters changes it.
constexpr uint32_t kDefaultTransferSize = 4096;
// Port-path depth handed to libusb_get_port_numbers; a deeper path makes it fail, and that is then
// treated as zero ports.
constexpr int kMaxPorts = 8;

// A missing or unreadable file gives an empty string, which UsbString takes as a reason to ask the
// device.
std::string ReadSysfsLine(const std::string& Path) {
  std::ifstream in(Path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string SysfsDriver(const std::string& Interface) {
  char target[256];
  const std::string link = "/sys/bus/usb/devices/" + Interface + "/driver";
  // readlink does not terminate its result, so the returned length builds the string. A missing
  // link, meaning no driver is bound, gives "".
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return "";
  const std::string path(target, static_cast<size_t>(length));
  // The last path component is the driver's name; a target without '/' is used whole, since npos +
  // 1 wraps to 0.
  return path.substr(path.find_last_of('/') + 1);
}

// A USB string of the device: from sysfs, which needs no access to the device, else from the
// device itself.
std::string UsbString(libusb_device* Device, const std::string& SysfsName, const char* File,
                      uint8_t Index) {
  std::string text = ReadSysfsLine("/sys/bus/usb/devices/" + SysfsName + "/" + File);
  // Index 0 means the device has no such string, so an empty sysfs answer is final and the device
  // is not opened.
  if (!text.empty() || Index == 0) return text;
  libusb_device_handle* handle = nullptr;
  // Reading from the device needs access to it; without access the string is empty.
  if (libusb_open(Device, &handle) != 0) return "";
  unsigned char buffer[128] = {};
  if (libusb_get_string_descriptor_ascii(handle, Index, buffer, sizeof buffer) > 0)
    text = reinterpret_cast<const char*>(buffer);
  libusb_close(handle);
  return text;
}

void CopyText(char* Dest, size_t Room, const std::string& Text) {
  std::snprintf(Dest, Room, "%s", Text.c_str());
}
}  // namespace

// One device-list entry: a referenced libusb device, released by ClearList, plus the channel index
// and the node handed out by GetDeviceInfoList.
struct TFtdiBackend::TListed {
  libusb_device* Device = nullptr;
  int Interface = 0;
  FT_DEVICE_LIST_INFO_NODE Node{};
};

// State of one open channel. Pending tracks whether the bulk-in transfer is in flight, and Gone or
// Failed record why it stopped. Buffer receives each transfer, and Fifo holds the stripped data
// until Read takes it. A ReadTimeout of 0 makes Read wait kDefaultReadWaitMs.
struct TFtdiChannel {
  ftdi_context* Ftdi = nullptr;
  libusb_device* Device = nullptr;
  int Interface = 0;
  libusb_transfer* Transfer = nullptr;
  bool Pending = false;
  bool Gone = false;
  bool Failed = false;
  uint32_t TransferSize = kDefaultTransferSize;
  uint32_t ReadTimeout = 0;
  uint32_t WriteTimeout = 0;
  uint8_t Buffer[kMaxTransferSize] = {};
  std::deque<uint8_t> Fifo;
};

namespace {
// Declared ahead because OnBulkIn resubmits through it.
void Submit(libusb_transfer* Transfer);

// FT_OK while the channel's bulk-in transfer keeps running; else why it stopped.
FT_STATUS ReceiveStatus(const TFtdiChannel& Channel) {
  if (Channel.Gone) return FT_DEVICE_NOT_FOUND;
  return Channel.Failed ? FT_IO_ERROR : FT_OK;
}

// Runs inside Pump, on the thread that holds the backend's lock.
void LIBUSB_CALL OnBulkIn(libusb_transfer* Transfer) {
  auto* channel = static_cast<TFtdiChannel*>(Transfer->user_data);
  channel->Pending = false;
  switch (Transfer->status) {
    case LIBUSB_TRANSFER_COMPLETED:
    // A timed-out transfer can still carry data, so it is kept and the transfer goes on.
    case LIBUSB_TRANSFER_TIMED_OUT:
      FtdiAppendPayload(Transfer->buffer, static_cast<size_t>(Transfer->actual_length),
                        channel->Ftdi->max_packet_size, channel->Fifo);
      Submit(Transfer);
      break;
    case LIBUSB_TRANSFER_NO_DEVICE:
      channel->Gone = true;
      break;
    // Not resubmitted; clearing Pending above is what ends CloseChannel's wait.
    case LIBUSB_TRANSFER_CANCELLED:
      break;
    default:
      // Any other status stops the transfer for good, and later queue and read calls report
      // FT_IO_ERROR.
      channel->Failed = true;
      break;
  }
}

void Submit(libusb_transfer* Transfer) {
  auto* channel = static_cast<TFtdiChannel*>(Transfer->user_data);
  libusb_fill_bulk_transfer(Transfer, channel->Ftdi->usb_dev,
                            static_cast<unsigned char>(channel->Ftdi->out_ep), channel->Buffer,
                            static_cast<int>(channel->TransferSize), OnBulkIn, channel, 0);
  const int result = libusb_submit_transfer(Transfer);
  // Pending is set only when libusb has accepted the transfer; a refused submit stops receiving
  // until the channel is closed.
  channel->Pending = result == 0;
  if (result == LIBUSB_ERROR_NO_DEVICE)
    channel->Gone = true;
  else if (result != 0)
    channel->Failed = true;
}
}  // namespace

TFtdiBackend::TFtdiBackend() {
  // A null context makes every scan list no device.
  if (libusb_init(&fUsb) != 0) fUsb = nullptr;
}

TFtdiBackend::~TFtdiBackend() {
  // Channels are closed while the context still exists, since their transfers and libftdi1 handles
  // need it.
  for (auto& channel : fOpen)
    CloseChannel(*channel);
  fOpen.clear();
  ClearList();
  if (fUsb) libusb_exit(fUsb);
}

void TFtdiBackend::ClearList() {
  for (auto& listed : fList)
    libusb_unref_device(listed->Device);
  fList.clear();
}

// The handle is the channel's address; a handle not in the open list is rejected without being
// used.
TFtdiChannel* TFtdiBackend::Find(FT_HANDLE Handle) {
  for (auto& channel : fOpen)
    if (channel.get() == Handle) return channel.get();
  return nullptr;
}

void TFtdiBackend::Pump(uint32_t WaitMs) {
  // Example: WaitMs 1500 gives 1 s and 500000 us. With 0, only events that are already waiting are
  // handled.
  timeval wait{static_cast<time_t>(WaitMs / 1000), static_cast<suseconds_t>(WaitMs % 1000 * 1000)};
  libusb_handle_events_timeout_completed(fUsb, &wait, nullptr);
}

FT_STATUS TFtdiBackend::FailureStatus(TFtdiChannel& Channel) {
  // Running events first lets a completion that reports the device gone set Gone before the result
  // is chosen.
  Pump(0);
  return Channel.Gone ? FT_DEVICE_NOT_FOUND : FT_IO_ERROR;
}

FT_STATUS TFtdiBackend::CreateDeviceInfoList(uint32_t& NumDevs) {
  std::lock_guard<std::mutex> lock(fLock);
  // Entries of the previous scan are dropped, so indexes from an earlier list no longer hold.
  ClearList();
  NumDevs = 0;
  // Without USB access there is simply no device.
  if (!fUsb) return FT_OK;
  libusb_device** devices = nullptr;
  const ssize_t count = libusb_get_device_list(fUsb, &devices);
  // A failed enumeration is reported as an empty list, not an error.
  if (count < 0) return FT_OK;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = devices[i];
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) continue;
    const int channels =
        descriptor.idVendor == FTDI_VENDOR_ID ? FtdiChannelCount(descriptor.idProduct) : 0;
    if (channels == 0) continue;
    uint8_t ports[kMaxPorts];
    const int portCount = std::max(0, libusb_get_port_numbers(device, ports, kMaxPorts));
    const std::string sysfs = UsbDeviceSysfsName(libusb_get_bus_number(device), ports, portCount);
    const std::string product = UsbString(device, sysfs, "product", descriptor.iProduct);
    const std::string serial = UsbString(device, sysfs, "serial", descriptor.iSerialNumber);
    // Falls back to configuration 1 when the active one cannot be read; it only names the
    // interface in sysfs.
    int configuration = 1;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) == 0) {
      configuration = config->bConfigurationValue;
      libusb_free_config_descriptor(config);
    }
    for (int channel = 0; channel < channels; ++channel) {
      auto listed = std::make_unique<TListed>();
      // The extra reference keeps the device alive after libusb_free_device_list below drops the
      // list's own reference.
      listed->Device = libusb_ref_device(device);
      listed->Interface = channel;
      FT_DEVICE_LIST_INFO_NODE& node = listed->Node;
      node._Type = FtdiDeviceType(descriptor.idProduct);
      // Example: vendor 0x0403 and product 0x6010 give 0x04036010.
      node.ID = uint32_t{descriptor.idVendor} << 16 | descriptor.idProduct;
      // Example: bus 1, address 5, channel 1 give 0x10051.
      node.LocId = uint32_t{libusb_get_bus_number(device)} << 16 |
                   uint32_t{libusb_get_device_address(device)} << 4 | channel;
      CopyText(node.SerialNumber, sizeof node.SerialNumber,
               FtdiChannelSerial(serial, channel, channels));
      CopyText(node.Description, sizeof node.Description,
               FtdiChannelDescription(product, channel, channels));
      for (auto& open : fOpen)
        if (open->Device == device && open->Interface == channel) node.ftHandle = open.get();
      const std::string driver = SysfsDriver(UsbInterfaceSysfsName(sysfs, configuration, channel));
      // Counts as opened if this backend has it open or if its interface is bound to usbfs.
      if (node.ftHandle || HeldByProgram(driver)) node.Flags |= FT_FLAGS_OPENED;
      fList.push_back(std::move(listed));
    }
  }
  libusb_free_device_list(devices, 1);
  NumDevs = static_cast<uint32_t>(fList.size());
  return FT_OK;
}

FT_STATUS TFtdiBackend::GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* Dest, uint32_t& NumDevs) {
  std::lock_guard<std::mutex> lock(fLock);
  // NumDevs comes in as the capacity of Dest and goes out as the number of nodes copied.
  NumDevs = std::min<uint32_t>(NumDevs, static_cast<uint32_t>(fList.size()));
  for (uint32_t i = 0; i < NumDevs; ++i)
    Dest[i] = fList[i]->Node;
  return FT_OK;
}

FT_STATUS TFtdiBackend::Open(int32_t Index, FT_HANDLE& Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  // Cleared first so that LastOpenDeniedAccess describes only this call.
  fAccessDenied = false;
  if (Index < 0 || static_cast<size_t>(Index) >= fList.size()) return FT_DEVICE_NOT_FOUND;
  const TListed& listed = *fList[Index];
  // libftdi1 folds every libusb_open failure into one code; a first open of our own tells
  // missing permission from a device that has gone.
  libusb_device_handle* probe = nullptr;
  const int probed = libusb_open(listed.Device, &probe);
  fAccessDenied = probed == LIBUSB_ERROR_ACCESS;
  if (probed != 0) return FtStatusFromLibusb(probed);
  // The probe only tells failures apart; libftdi1 opens its own handle below.
  libusb_close(probe);

  auto channel = std::make_unique<TFtdiChannel>();
  channel->Device = listed.Device;
  channel->Interface = listed.Interface;
  channel->Ftdi = ftdi_new();
  channel->Transfer = libusb_alloc_transfer(0);
  if (!channel->Ftdi || !channel->Transfer) {
    // CloseChannel copes with a partly built channel, freeing whichever parts exist.
    CloseChannel(*channel);
    return FT_INSUFFICIENT_RESOURCES;
  }
  // List index 0 maps to INTERFACE_A, 1 to the next interface, and so on.
  ftdi_set_interface(channel->Ftdi, static_cast<ftdi_interface>(INTERFACE_A + listed.Interface));
  // Detaches the kernel's serial driver from the interface so that it can be claimed.
  channel->Ftdi->module_detach_mode = AUTO_DETACH_SIO_MODULE;
  const int opened = ftdi_usb_open_dev(channel->Ftdi, listed.Device);
  if (opened < 0) {
    CloseChannel(*channel);
    return FtStatusFromFtdiOpen(opened);
  }
  // A failed submit does not fail Open; Gone or Failed show up in the next queue status or read.
  Submit(channel->Transfer);
  // The unique_ptr keeps the channel at a fixed address, which is what makes it usable as the
  // handle.
  Handle = channel.get();
  fOpen.push_back(std::move(channel));
  return FT_OK;
}

void TFtdiBackend::CloseChannel(TFtdiChannel& Channel) {
  if (Channel.Transfer) {
    // Cancelling completes the transfer through OnBulkIn with a cancelled status; events are
    // pumped in 10 ms steps, for at most kDefaultReadWaitMs, until that happens.
    if (Channel.Pending && libusb_cancel_transfer(Channel.Transfer) == 0) {
      const uint32_t start = timeGetTime();
      while (Channel.Pending && timeGetTime() - start < kDefaultReadWaitMs)
        Pump(10);
    }
    // A transfer that would not finish cannot be freed safely; it is left behind.
    if (!Channel.Pending) libusb_free_transfer(Channel.Transfer);
    // Cleared even when the transfer is left behind, so a second close does not touch it.
    Channel.Transfer = nullptr;
  }
  if (Channel.Ftdi) {
    // usb_dev is set only once the open succeeded, so a failed open skips ftdi_usb_close.
    if (Channel.Ftdi->usb_dev) ftdi_usb_close(Channel.Ftdi);
    ftdi_free(Channel.Ftdi);
    Channel.Ftdi = nullptr;
  }
}

FT_STATUS TFtdiBackend::Close(FT_HANDLE Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // Read before closing; the channel is released even when the device is gone, and only the status
  // tells the caller.
  const bool gone = channel->Gone;
  CloseChannel(*channel);
  // Destroys the channel, which invalidates the handle.
  std::erase_if(fOpen, [&](const auto& open) { return open.get() == channel; });
  return gone ? FT_DEVICE_NOT_FOUND : FT_OK;
}

FT_STATUS TFtdiBackend::ResetDevice(FT_HANDLE Handle) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  return ftdi_usb_reset(channel->Ftdi) == 0 ? FT_OK : FailureStatus(*channel);
}

FT_STATUS TFtdiBackend::GetQueueStatus(FT_HANDLE Handle, uint32_t& RxBytes) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // Only collects completions that are already there; it does not wait.
  Pump(0);
  // Once the bulk-in transfer has stopped, its reason is returned instead of the byte count.
  const FT_STATUS status = ReceiveStatus(*channel);
  if (status != FT_OK) return status;
  RxBytes = static_cast<uint32_t>(channel->Fifo.size());
  return FT_OK;
}

FT_STATUS TFtdiBackend::Read(FT_HANDLE Handle, void* Buffer, uint32_t ToRead, uint32_t& Returned) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // Example: with ReadTimeout 0, a read of 100 bytes waits at most 1000 ms for them, pumping
  // events 1 ms at a time.
  const uint32_t limit = channel->ReadTimeout ? channel->ReadTimeout : kDefaultReadWaitMs;
  const uint32_t start = timeGetTime();
  Pump(0);
  while (ReceiveStatus(*channel) == FT_OK && channel->Fifo.size() < ToRead &&
         timeGetTime() - start < limit)
    Pump(1);
  const FT_STATUS status = ReceiveStatus(*channel);
  if (status != FT_OK) return status;
  // After a time-out, fewer bytes than asked for come back with FT_OK.
  Returned = std::min<uint32_t>(ToRead, static_cast<uint32_t>(channel->Fifo.size()));
  std::copy_n(channel->Fifo.begin(), Returned, static_cast<uint8_t*>(Buffer));
  channel->Fifo.erase(channel->Fifo.begin(), channel->Fifo.begin() + Returned);
  return FT_OK;
}

FT_STATUS TFtdiBackend::Write(FT_HANDLE Handle, const void* Buffer, uint32_t ToWrite,
                              uint32_t& Written) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // A zero-length write sends nothing.
  if (ToWrite == 0) return FT_OK;
  // libusb runs the context's events while it waits, so the pending bulk-in transfer keeps
  // draining replies that the engine produces during a long write.
  int transferred = 0;
  const int result =
      libusb_bulk_transfer(channel->Ftdi->usb_dev, static_cast<unsigned char>(channel->Ftdi->in_ep),
                           static_cast<unsigned char*>(const_cast<void*>(Buffer)),
                           static_cast<int>(ToWrite), &transferred, channel->WriteTimeout);
  // Negative counts are clamped to zero.
  Written = static_cast<uint32_t>(std::max(0, transferred));
  // A time-out reports the bytes that went; the caller sees the shortfall.
  if (result == 0 || result == LIBUSB_ERROR_TIMEOUT) return FT_OK;
  // Marks the channel gone, so later queue and read calls report FT_DEVICE_NOT_FOUND.
  if (result == LIBUSB_ERROR_NO_DEVICE) channel->Gone = true;
  return FtStatusFromLibusb(result);
}

// The out size is ignored.
FT_STATUS TFtdiBackend::SetUSBParameters(FT_HANDLE Handle, uint32_t InSize, uint32_t) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // The bulk-in size, whole packets and at most the buffer; used from the next transfer on.
  const uint32_t packet = std::max(64u, channel->Ftdi->max_packet_size);
  // Example with 512-byte packets: InSize 1000 gives 512, InSize 100 is raised to 512, and InSize
  // 100000 gives 99840, which is cut to 65536.
  channel->TransferSize = std::clamp(InSize / packet * packet, packet, kMaxTransferSize);
  return FT_OK;
}

FT_STATUS TFtdiBackend::SetChars(FT_HANDLE Handle, uint8_t EventChar, uint8_t EventEnabled,
                                 uint8_t ErrorChar, uint8_t ErrorEnabled) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // If setting the event character fails, the error character is not set.
  if (ftdi_set_event_char(channel->Ftdi, EventChar, EventEnabled) != 0 ||
      ftdi_set_error_char(channel->Ftdi, ErrorChar, ErrorEnabled) != 0)
    return FailureStatus(*channel);
  return FT_OK;
}

FT_STATUS TFtdiBackend::SetTimeouts(FT_HANDLE Handle, uint32_t ReadMs, uint32_t WriteMs) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // Only stored: Read uses the read time-out, with 0 meaning the default wait, and Write hands the
  // write time-out to libusb.
  channel->ReadTimeout = ReadMs;
  channel->WriteTimeout = WriteMs;
  return FT_OK;
}

FT_STATUS TFtdiBackend::SetLatencyTimer(FT_HANDLE Handle, uint8_t Ms) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  // The latency timer cannot be 0.
  if (Ms == 0) return FT_INVALID_PARAMETER;
  return ftdi_set_latency_timer(channel->Ftdi, Ms) == 0 ? FT_OK : FailureStatus(*channel);
}

FT_STATUS TFtdiBackend::SetFlowControl(FT_HANDLE Handle, uint16_t Flow, uint8_t Xon, uint8_t Xoff) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  int handshake = 0;
  bool xonXoff = false;
  // Values that FtdiFlowControl does not know are rejected before anything is sent to the chip.
  if (!FtdiFlowControl(Flow, handshake, xonXoff)) return FT_INVALID_PARAMETER;
  const int result = xonXoff ? ftdi_setflowctrl_xonxoff(channel->Ftdi, Xon, Xoff)
                             : ftdi_setflowctrl(channel->Ftdi, handshake);
  return result == 0 ? FT_OK : FailureStatus(*channel);
}

FT_STATUS TFtdiBackend::SetBitMode(FT_HANDLE Handle, uint8_t Mask, uint8_t Mode) {
  std::lock_guard<std::mutex> lock(fLock);
  TFtdiChannel* channel = Find(Handle);
  if (!channel) return FT_INVALID_HANDLE;
  return ftdi_set_bitmode(channel->Ftdi, Mask, Mode) == 0 ? FT_OK : FailureStatus(*channel);
}
