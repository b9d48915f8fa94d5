# pel_homepage(<out-var> <address>): the AppStream file's homepage, written for XML, from the
# maker's website setting. Empty, so that the file names none (AppStream asks for no url), when
# the address is empty, not http(s), or under a name reserved for examples and tests (RFC 2606,
# RFC 6761), as the setting's default is: a software centre would show it as the project's site.
function(pel_homepage out address)
  set(${out} "" PARENT_SCOPE)
  string(STRIP "${address}" address)
  if(NOT address MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://([^/?#]+)")
    return()
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" host)
  string(REGEX REPLACE "^.*@" "" host "${host}")     # user information
  string(REGEX REPLACE ":[0-9]*$" "" host "${host}")  # port
  string(REGEX REPLACE "\\.$" "" host "${host}")      # the root's dot
  if(host STREQUAL "" OR
     host MATCHES "(^|\\.)(example\\.com|example\\.net|example\\.org|example|invalid|test|localhost)$")
    return()
  endif()
  string(REPLACE "&" "&amp;" address "${address}")
  string(REPLACE "<" "&lt;" address "${address}")
  string(REPLACE ">" "&gt;" address "${address}")
  string(REPLACE "\"" "&quot;" address "${address}")
  set(${out} "${address}" PARENT_SCOPE)
endfunction()
