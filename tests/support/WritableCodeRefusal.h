#pragma once
// The memory rule of a service with MemoryDenyWriteExecute=yes, for a test process.

namespace ravo::test {

// The two ways a service manager refuses writable executable memory: a seccomp filter on the
// mapping calls (older managers, any kernel), or the kernel's own flag (Linux 6.3 on), which also
// refuses making a once-writable mapping executable.
enum class WxRule { SeccompFilter, KernelFlag };

enum class WxRefusal { Refused, NotAvailable, Failed };

// From now on the calling process, and every program it starts, is refused any mapping that is
// both writable and executable (mmap, mprotect, pkey_mprotect fail). There is no way back, so call
// it in a child process. Refused once such a mapping is seen to fail; NotAvailable when the kernel
// lacks the rule; Failed when the rule was set and such a mapping is still granted.
WxRefusal RefuseWritableCode(WxRule rule);

}  // namespace ravo::test
