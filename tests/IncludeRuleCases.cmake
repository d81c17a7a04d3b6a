cmake_minimum_required(VERSION 3.25)
# The include rule against small trees, each with one include: the rule must refuse each wrong one
# and accept each allowed one, so that a rule that checks too little fails here first.
# Each case: the including file | the include | ok or refused.
set(cases
  "text/A.h|data/JsonDoc.h|refused"
  "text/A.h|http/HostRoles.h|refused"
  "text/A.cpp|text/Gbk.h|ok"
  "text/A.cpp|<string>|ok"
  "data/A.cpp|text/Utf8.h|ok"
  "data/A.cpp|http/HostRoles.h|refused"
  "data/A.cpp|session/RunControl.h|refused"
  "data/A.cpp|duktape.h|ok"
  "gifts/A.cpp|signin/SignInApi.h|refused"
  "reports/A.h|trials/TrialApi.h|refused"
  "publisher/A.cpp|gifts/GiftApi.h|refused"
  "gifts/A.cpp|publisher/PublisherService.h|ok"
  "gifts/A.cpp|session/StoreSession.h|ok"
  "gifts/A.cpp|gifts/GiftApi.h|ok"
  "session/A.cpp|account/AccountApi.h|refused"
  "http/A.cpp|publisher/PublisherService.h|refused"
  "http/A.cpp|deals/DealsFeed.h|refused"
  "cli/A.cpp|gifts/GiftApi.h|ok"
  "cli/A.cpp|ui/Widgets.h|refused"
  "records/A.cpp|<QString>|refused"
  "keyring/A.cpp|<QtCore/QString>|refused"
  "ui/A.cpp|<QWidget>|ok"
  "ui/A.cpp|gifts/GiftApi.h|ok")
set(folders text data http publisher records settings keyring cli session account gifts signin trials
            reports deals unfollow ui app)
set(failures)
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  list(GET parts 2 expected)
  math(EXPR n "${n} + 1")
  set(tree ${WORK_DIR}/case${n})
  file(REMOVE_RECURSE ${tree})
  foreach(folder ${folders})
    file(MAKE_DIRECTORY ${tree}/${folder})
  endforeach()
  if(include MATCHES "^<")
    file(WRITE ${tree}/${file} "#pragma once\n#include ${include}\n")
  else()
    file(WRITE ${tree}/${file} "#pragma once\n#include \"${include}\"\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${RULE}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(expected STREQUAL "ok" AND NOT result EQUAL 0)
    list(APPEND failures "${file} including ${include} was refused: ${errors}")
  elseif(expected STREQUAL "refused" AND result EQUAL 0)
    list(APPEND failures "${file} including ${include} was let through")
  elseif(expected STREQUAL "refused" AND NOT errors MATCHES "${file}: ")
    list(APPEND failures "${file} including ${include} was refused without naming the file: ${errors}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
if(failures)
  string(REPLACE ";" "\n" report "${failures}")
  message(FATAL_ERROR "${report}")
endif()
