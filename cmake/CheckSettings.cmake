# Build-time settings are checked when configuring, so a bad value never reaches a user.
if(NOT PLIVET_SERVER_URL MATCHES "^https://[^/?#]+/plivet\\.php$")
  message(FATAL_ERROR "PLIVET_SERVER_URL must be an https address whose path is /plivet.php, got '${PLIVET_SERVER_URL}'")
endif()

# Each trusted origin is admitted to the bridge: only a bare origin, over https, or over http
# on this machine's loopback, where no network sits between the program and the server.
foreach(origin IN LISTS PLIVET_TRUSTED_ORIGINS)
  if(NOT origin MATCHES "^(https?)://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    message(FATAL_ERROR "PLIVET_TRUSTED_ORIGINS entry '${origin}' is not a bare origin "
      "scheme://host[:port] with scheme https or http")
  endif()
  set(trusted_scheme "${CMAKE_MATCH_1}")
  set(trusted_host "${CMAKE_MATCH_2}")
  set(trusted_port "${CMAKE_MATCH_4}")
  if(NOT trusted_port STREQUAL "" AND (trusted_port LESS 1 OR trusted_port GREATER 65535))
    message(FATAL_ERROR "PLIVET_TRUSTED_ORIGINS entry '${origin}' has a port outside 1-65535")
  endif()
  if(trusted_scheme STREQUAL "http")
    set(trusted_loopback OFF)
    string(TOLOWER "${trusted_host}" trusted_host)
    if(trusted_host STREQUAL "localhost" OR trusted_host STREQUAL "[::1]")
      set(trusted_loopback ON)
    elseif(trusted_host MATCHES "^127\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
      if(CMAKE_MATCH_1 LESS 256 AND CMAKE_MATCH_2 LESS 256 AND CMAKE_MATCH_3 LESS 256)
        set(trusted_loopback ON)
      endif()
    endif()
    if(NOT trusted_loopback)
      message(FATAL_ERROR "PLIVET_TRUSTED_ORIGINS entry '${origin}' uses http on a host that is "
        "not loopback (localhost, 127.0.0.0/8, [::1]); use https")
    endif()
  endif()
endforeach()
