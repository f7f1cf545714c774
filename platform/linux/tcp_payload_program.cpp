// The in-kernel test of the rules: a classic BPF program that tells a TCP
// segment with payload from one without, in xt_bpf's text form.
#include <linux/filter.h>

#include <string>

#include "platform/linux/nfqueue_diverter.h"

namespace platform::linux_backend {

std::vector<BpfInstruction> tcp_payload_program(bool ipv6) {
  // (byte >> 2) & 0x3c turns the TCP data-offset byte into the header's length.
  if (!ipv6) {
    return {
        {BPF_LDX | BPF_B | BPF_MSH, 0, 0, 0},  // X = IPv4 header length
        {BPF_LD | BPF_B | BPF_IND, 0, 0, 12},  // TCP data offset
        {BPF_ALU | BPF_RSH | BPF_K, 0, 0, 2},
        {BPF_ALU | BPF_AND | BPF_K, 0, 0, 0x3c},
        {BPF_ALU | BPF_ADD | BPF_X, 0, 0, 0},
        {BPF_MISC | BPF_TAX, 0, 0, 0},         // X = both headers' length
        {BPF_LD | BPF_H | BPF_ABS, 0, 0, 2},   // total length
        {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 0},  // zero: a big-TCP packet, surely with payload
        {BPF_JMP | BPF_JGT | BPF_X, 0, 1, 0},
        {BPF_RET | BPF_K, 0, 0, 1},
        {BPF_RET | BPF_K, 0, 0, 0},
    };
  }
  return {
      {BPF_LD | BPF_B | BPF_ABS, 0, 0, 6},   // next header
      {BPF_JMP | BPF_JEQ | BPF_K, 0, 7, 6},  // not TCP: extension headers, let the reader decide
      {BPF_LD | BPF_B | BPF_ABS, 0, 0, 40 + 12},
      {BPF_ALU | BPF_RSH | BPF_K, 0, 0, 2},
      {BPF_ALU | BPF_AND | BPF_K, 0, 0, 0x3c},
      {BPF_MISC | BPF_TAX, 0, 0, 0},         // X = TCP header length
      {BPF_LD | BPF_H | BPF_ABS, 0, 0, 4},   // payload length
      {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 0},  // zero: a jumbogram
      {BPF_JMP | BPF_JGT | BPF_X, 0, 1, 0},
      {BPF_RET | BPF_K, 0, 0, 1},
      {BPF_RET | BPF_K, 0, 0, 0},
  };
}

std::string xt_bpf_bytecode(std::span<const BpfInstruction> program) {
  std::string text = std::to_string(program.size());
  for (const auto& i : program) {
    const unsigned fields[] = {i.code, i.jt, i.jf, i.k};
    for (std::size_t f = 0; f < 4; ++f) {
      text += f == 0 ? ',' : ' ';
      text += std::to_string(fields[f]);
    }
  }
  return text;
}
}  // namespace platform::linux_backend
