# engine/ and ZeDodSource/ reach files only through the library's file layer or platform/. Every
# source under those folders is compiled with NoDirectFileCalls.h forced in first, which makes a
# direct std::filesystem, file stream or fopen use fail to compile. platform/ is the designated
# exit and is never forced; single files are let through by the allowlist below.

set(ZD_FILE_RULE_HEADER ${CMAKE_CURRENT_LIST_DIR}/NoDirectFileCalls.h)
set(ZD_FILE_RULE_ROOTS engine ZeDodSource)

# Files that may still open, rename or list files directly, relative to the source root. None
# does today; a file put here should move to the file layer and come off the list again.
set(ZD_DIRECT_FILE_CALLS_ALLOWED)

# True when the source at `path` (absolute) falls under the rule.
function(zd_file_rule_applies out path)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
  set(applies FALSE)
  foreach(root IN LISTS ZD_FILE_RULE_ROOTS)
    if(rel MATCHES "^${root}/" AND NOT rel IN_LIST ZD_DIRECT_FILE_CALLS_ALLOWED)
      set(applies TRUE)
    endif()
  endforeach()
  set(${out} ${applies} PARENT_SCOPE)
endfunction()

# Forces the header into the ruled sources of every target defined in `dir` and below. Run once,
# after every module is added, so targets made with plain add_library are covered too.
function(zd_enforce_file_rule dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(srcs ${target} SOURCES)
    foreach(src IN LISTS srcs)
      if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(c|cc|cpp|cxx)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${src})
        set(src ${target_dir}/${src})
      endif()
      zd_file_rule_applies(applies ${src})
      get_property(options SOURCE ${src} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
      if(applies AND NOT ZD_FILE_RULE_HEADER IN_LIST options)
        set_property(SOURCE ${src} TARGET_DIRECTORY ${target} APPEND PROPERTY
                     COMPILE_OPTIONS -include ${ZD_FILE_RULE_HEADER})
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zd_enforce_file_rule(${sub})
  endforeach()
endfunction()
