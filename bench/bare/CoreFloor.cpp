// The floor of a terminal pass's start: a program linked with the core alone that makes the pass's
// first request (the account check, with a session) and nothing else. No settings, no arguments to
// read but the store's address. Built a second time with RAVO_FLOOR_KEYRING, it first reads the
// session from the keyring as the command does, so that the two floors show what the keyring costs.
#include <string>

#include "account/AccountApi.h"
#include "http/HostRoles.h"
#include "session/StoreSession.h"
#if RAVO_FLOOR_KEYRING
#include "keyring/SessionKeyring.h"
#endif

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  ravo::HostRoles hosts;
  if (!hosts.Set(ravo::HostRole::PassportHost, argv[1])) return 64;
  std::string session = "pt_key=bench";
#if RAVO_FLOOR_KEYRING
  if (!ravo::LoadSessionSecret(argv[2], session).ok()) return 2;
#endif
  ravo::StoreSession store(hosts);
  store.Cookies().Merge(session);
  return ravo::AccountInfo(store) ? 0 : 1;
}
