# What the checks of the documents share. Run in script mode with ROOT set to the tree.

# The paths of src/ that `text` names in backquotes (`src/<path>`) and ROOT does not hold; a
# path with a placeholder (`src/services/<family>/`) stands for many and is passed over.
function(missing_named_paths text out)
  string(REGEX MATCHALL "`src/[^`]*`" named "${text}")
  set(missing "")
  foreach(quoted IN LISTS named)
    string(REGEX REPLACE "^`(.*)`$" "\\1" path "${quoted}")
    string(FIND "${path}" "<" placeholder)
    if(placeholder EQUAL -1 AND NOT EXISTS ${ROOT}/${path})
      list(APPEND missing "${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES missing)
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# Adds to `faults` the line `what: <items>` when there are `items`.
macro(add_fault what items)
  if(${items})
    list(JOIN ${items} ", " joined)
    list(APPEND faults "${what}: ${joined}")
  endif()
endmacro()

# Fails with every fault found, one a line.
function(report_faults)
  if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
  endif()
endfunction()
