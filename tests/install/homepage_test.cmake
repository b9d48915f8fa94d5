# Which settings of the maker's website the AppStream file names as the project's homepage
# (cmake/PelMetainfo.cmake).   cmake -DPEL_SOURCE=<source tree> -P homepage_test.cmake
include(${PEL_SOURCE}/cmake/PelMetainfo.cmake)

# "address|homepage" pairs; an empty homepage leaves the url out.
set(cases
  "https://example.com/pel-loma|"
  "|"
  "   |"
  "https://www.example.org/x|"
  "HTTPS://Example.NET./|"
  "https://user@example.com:8443/|"
  "http://pel.test/|"
  "http://localhost:8080/|"
  "ftp://pel-loma.site/|"
  "pel-loma.site|"
  "https://pel-loma.site/|https://pel-loma.site/"
  " https://pel-loma.site |https://pel-loma.site"
  "https://notexample.com/|https://notexample.com/"
  "https://example.com.pel-loma.site/|https://example.com.pel-loma.site/")
set(failed 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} address)
  math(EXPR rest "${bar} + 1")
  string(SUBSTRING "${case}" ${rest} -1 expected)
  pel_homepage(homepage "${address}")
  if(NOT homepage STREQUAL expected)
    message(SEND_ERROR "'${address}' gives the homepage '${homepage}', expected '${expected}'")
    set(failed 1)
  endif()
endforeach()
# Written for XML (its entities hold the ";" that a list of cases cannot).
pel_homepage(homepage "https://shop.pel-loma.site/?a=1&b=<2>")
if(NOT homepage STREQUAL "https://shop.pel-loma.site/?a=1&amp;b=&lt;2&gt;")
  message(SEND_ERROR "the address is not written for XML: '${homepage}'")
  set(failed 1)
endif()
if(failed)
  message(FATAL_ERROR "homepage cases failed")
endif()
