#include "support/WritableCodeRefusal.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace ravo::test {
namespace {

// The protection argument's low 32 bits, wherever the machine keeps them in the 64-bit slot.
constexpr std::uint32_t kProtOffset = offsetof(seccomp_data, args[2]) +
                                      (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(std::uint32_t) : 0);

bool InstallFilter() {
  constexpr std::uint32_t kWriteExec = PROT_WRITE | PROT_EXEC;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pkey_mprotect, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kProtOffset),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kWriteExec),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kWriteExec, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool SetKernelFlag() {
#ifndef PR_SET_MDWE
  constexpr int PR_SET_MDWE = 65;
  constexpr unsigned long PR_MDWE_REFUSE_EXEC_GAIN = 1;
#endif
  return prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) == 0;
}

}  // namespace

WxRefusal RefuseWritableCode(WxRule rule) {
  if (!(rule == WxRule::SeccompFilter ? InstallFilter() : SetKernelFlag()))
    return errno == EINVAL ? WxRefusal::NotAvailable : WxRefusal::Failed;
  void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe != MAP_FAILED) {
    munmap(probe, 4096);
    return WxRefusal::Failed;
  }
  return WxRefusal::Refused;
}

}  // namespace ravo::test
