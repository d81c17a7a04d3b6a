// The floor of a terminal pass's start: a program linked with the core alone that makes the pass's
// first request (the account check, with a session) and nothing else. No settings, no keyring, no
// arguments to read but the store's address.
#include <string>

#include "account/AccountApi.h"
#include "http/HostRoles.h"
#include "session/StoreSession.h"

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  ravo::HostRoles hosts;
  if (!hosts.Set(ravo::HostRole::PassportHost, argv[1])) return 64;
  ravo::StoreSession session(hosts);
  session.Cookies().Merge("pt_key=bench");
  std::string name, avatar, nickName;
  return ravo::AccountInfo(session, name, avatar, &nickName) == 1 ? 0 : 1;
}
