# Build-time settings are checked when configuring, so a bad value never reaches a user.
if(NOT PLIVET_SERVER_URL MATCHES "^https://[^/?#]+/plivet\\.php$")
  message(FATAL_ERROR "PLIVET_SERVER_URL must be an https address whose path is /plivet.php, got '${PLIVET_SERVER_URL}'")
endif()
