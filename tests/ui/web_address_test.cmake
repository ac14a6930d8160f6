# Run with cmake -P: the build's check of the two web addresses, on a table of cases.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/web_address.cmake)

set(accepted
  "https://msg2mbx.example/"
  "http://msg2mbx.example"
  "https://mail.example:8443/download/latest?os=linux&arch=x64#top"
  "https://a.example/~me/page_1.html"
)
set(rejected
  ""
  "msg2mbx.example"
  "ftp://msg2mbx.example/"
  "file:///etc/passwd"
  "javascript:alert(1)"
  "HTTPS//msg2mbx.example"
  "https://"
  "https:///path"
  "https://-bad.example/"
  "https://msg2mbx.example/a b"
  "https://msg2mbx.example/\"quoted\""
  "https://msg2mbx.example/back\\slash"
  "https://user@msg2mbx.example/"
  " https://msg2mbx.example/"
)

set(failures 0)
foreach(address IN LISTS accepted)
  msg2mbx_web_address_ok("${address}" ok)
  if(NOT ok)
    message(SEND_ERROR "refused: ${address}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
foreach(address IN LISTS rejected)
  msg2mbx_web_address_ok("${address}" ok)
  if(ok)
    message(SEND_ERROR "accepted: ${address}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} addresses judged wrongly")
endif()
