# Turns the Public Suffix List file (IN) into the C++ source of UrlUtils::publicSuffixes (OUT).
#
# Rows: every rule of the list, a wildcard rule as the name behind "*." and an exception rule as the name
# behind "!", plus two-label rows for the second-level names in use under each country code that the list
# covers by a wildcard rule. Rows are ordered by byte length, longest first, and written once each.
cmake_minimum_required(VERSION 3.20)

if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DIN=<public_suffix_list.dat> -DOUT=<file.cpp> -P GeneratePublicSuffixes.cmake")
endif()

# Second-level names registered under the wildcard-covered country codes.
set(second_level_names ac co com edu gov mil net org)

file(STRINGS "${IN}" lines ENCODING UTF-8)
set(rows "")
set(max_length 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^//")
    continue()
  endif()
  # A rule ends at the first white space.
  string(REGEX REPLACE "[ \t].*$" "" rule "${line}")
  string(TOLOWER "${rule}" rule)
  if(rule MATCHES "^\\*\\.(.+)$")
    set(rule "${CMAKE_MATCH_1}")
    if(NOT rule MATCHES "\\.")
      foreach(second IN LISTS second_level_names)
        list(APPEND rows "${second}.${rule}")
      endforeach()
    endif()
  elseif(rule MATCHES "^!(.+)$")
    set(rule "${CMAKE_MATCH_1}")
  endif()
  if(rule MATCHES "[*!\"\\\\]" OR rule MATCHES "^\\.|\\.$|\\.\\.")
    message(FATAL_ERROR "unexpected public suffix rule: ${line}")
  endif()
  list(APPEND rows "${rule}")
endforeach()
list(REMOVE_DUPLICATES rows)

foreach(row IN LISTS rows)
  string(LENGTH "${row}" length)
  if(length GREATER max_length)
    set(max_length ${length})
  endif()
  string(APPEND bucket_${length} "    \"${row}\",\n")
endforeach()

set(body "")
foreach(length RANGE ${max_length} 1 -1)
  if(DEFINED bucket_${length})
    string(APPEND body "${bucket_${length}}")
  endif()
endforeach()

file(WRITE "${OUT}.tmp"
"// Generated from the Public Suffix List by GeneratePublicSuffixes.cmake; do not edit.
#include \"url/UrlUtils.h\"

#include <iterator>

namespace Ovelin {

namespace {
// Plain literals first: one initializer of thousands of std::string objects is very costly to compile.
const char* const rows[] = {
${body}};
} // namespace

// Filled in one step, with exactly as many slots as rows.
const std::vector<std::string> UrlUtils::publicSuffixes(std::begin(rows), std::end(rows));

} // namespace Ovelin
")
file(RENAME "${OUT}.tmp" "${OUT}")
