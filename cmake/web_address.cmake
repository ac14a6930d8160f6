# msg2mbx_web_address_ok(ADDRESS RESULT): sets RESULT to TRUE when ADDRESS is a plain http or
# https address of a host (an optional port and path after it, no spaces, quotes or backslashes),
# the only kind the window hands to the desktop's browser; FALSE otherwise.
function(msg2mbx_web_address_ok address result)
  set(pattern "^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?(/[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]*)?$")
  if("${address}" MATCHES "${pattern}")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
