# cmake -DOUT=<file> -DPARTS=<file,...> -DEVENT_PREFIX=<prefix> -DTABLES=<json> -P StandIn.cmake
# Writes the browser stand-in: the parts one after the other, the window labels the program
# writes into the page scripts filled in as "main", the program's event prefix and the
# program's tables (JSON, as plivet_stand_in_tables writes them).
string(REPLACE "," ";" PARTS "${PARTS}")
set(text "")
foreach(part IN LISTS PARTS)
  file(READ "${part}" source)
  string(APPEND text "${source}")
endforeach()
string(REPLACE "__PLIVET_WINDOW_LABEL__" "main" text "${text}")
string(REPLACE "__PLIVET_WEBVIEW_LABEL__" "main" text "${text}")
string(REPLACE "__PLIVET_EVENT_PREFIX__" "${EVENT_PREFIX}" text "${text}")
file(READ "${TABLES}" tables)
string(STRIP "${tables}" tables)
string(REPLACE "\"__PLIVET_STAND_IN_TABLES__\"" "${tables}" text "${text}")
file(WRITE "${OUT}" "${text}")
