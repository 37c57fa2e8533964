// RPC replies of an Ovx server, as received for a request of each function.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "ftp/ovx/OvxRpcCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint16_t kSizes[] = {18, 26, 22, 22, 18, 30, 30};
  // Gives functions 1 to 7, matching the seven sizes below by function - 1: a first byte of 9
  // gives function 3 and size 22.
  uint8_t function = static_cast<uint8_t>(data[0] % 7 + 1);
  ++data;
  --size;
  OvxFtpClient::COvxRPCCommand command;
  command.SetFunction(function);
  command.WriteHeader(1000);
  command.Finalize();
  // Input longer than the reply buffer is cut, since the copy below checks nothing.
  size_t n = size < OvxFtpClient::COvxRPCCommand::kReplyCapacity ? size : OvxFtpClient::COvxRPCCommand::kReplyCapacity;
  std::memcpy(command.ReplyBuffer(), data, n);
  command.ReplySize() = static_cast<uint16_t>(n);
  try {
    // An exception here is an accepted way to refuse a malformed reply.
    command.ParseReply(kSizes[function - 1]);
  } catch (const std::exception&) {
    return 0;
  }
  uint32_t v = 0;
  while (command.ReadValue(v)) {
  }
  return 0;
}
