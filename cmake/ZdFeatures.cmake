# What backs each feature of the player in this build, printed as a summary at the end of the
# configure step. zd_feature(NAME STATE NOTE), STATE being one of
#   built     the feature works, over the library or code the note names;
#   stand-in  calls are answered as a player without it would answer them, nothing is produced;
#   absent    the interface is not there: creating it fails and the callers' fallbacks run.
# A subsystem that lands changes its line here (cmake/ZdDependencies.cmake) in the same change.

set_property(GLOBAL PROPERTY ZD_FEATURE_COUNT 0)

function(zd_feature name state note)
  if(NOT state MATCHES "^(built|stand-in|absent)$")
    message(FATAL_ERROR "zd_feature(${name}): state '${state}' is not built, stand-in or absent")
  endif()
  get_property(count GLOBAL PROPERTY ZD_FEATURE_COUNT)
  # Kept apart so a note may hold any character, a semicolon too.
  set_property(GLOBAL PROPERTY ZD_FEATURE_${count}_NAME "${name}")
  set_property(GLOBAL PROPERTY ZD_FEATURE_${count}_STATE "${state}")
  set_property(GLOBAL PROPERTY ZD_FEATURE_${count}_NOTE "${note}")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY ZD_FEATURE_COUNT ${count})
endfunction()

# `text` followed by spaces up to `width` columns.
function(zd_padded out text width)
  string(LENGTH "${text}" length)
  set(padded "${text}")
  if(length LESS width)
    math(EXPR pad "${width} - ${length}")
    string(REPEAT " " ${pad} spaces)
    string(APPEND padded "${spaces}")
  endif()
  set(${out} "${padded}" PARENT_SCOPE)
endfunction()

function(zd_feature_summary)
  get_property(count GLOBAL PROPERTY ZD_FEATURE_COUNT)
  if(count EQUAL 0)
    return()
  endif()
  message(STATUS "Features of this build:")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    get_property(name GLOBAL PROPERTY ZD_FEATURE_${i}_NAME)
    get_property(state GLOBAL PROPERTY ZD_FEATURE_${i}_STATE)
    get_property(note GLOBAL PROPERTY ZD_FEATURE_${i}_NOTE)
    zd_padded(name "${name}" 21)
    zd_padded(state "${state}" 10)
    message(STATUS "  ${name}${state} ${note}")
  endforeach()
endfunction()
