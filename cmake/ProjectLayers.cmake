# Lists what the layer check reads once the build is made: the file of every
# library and program of the programs, of shared/ or of tools/ that is not
# built in a widget folder, and the files of the widget libraries. The check
# (check-widget-symbols.sh) stops at any object of such a file that uses a
# symbol a widget library exports, however the library came to be linked.
set(KV_WIDGET_LIBRARIES Qt5::Widgets Qt5::PrintSupport PkgConfig::Qwt)
# Every library built in one of these folders counts as a widget library.
set(KV_WIDGET_FOLDERS ui app platform bindings plot)
# The folder of the lists: core-files.txt holds a line per file of a library
# or program outside the widget folders (its target, a tab, the file),
# widget-libraries.txt a line per widget library file.
set(KV_LAYER_FILES_DIR ${CMAKE_BINARY_DIR}/layers)

# The lines of core-files.txt for the targets below dir, appended to the
# variable named out.
function(kv_list_core_files_below dir out)
  set(lines ${${out}})
  get_filename_component(folder ${dir} NAME)
  if(NOT folder IN_LIST KV_WIDGET_FOLDERS)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "OBJECT_LIBRARY")
        list(APPEND lines "${target}\t$<JOIN:$<TARGET_OBJECTS:${target}>,\n${target}\t>")
      elseif(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        list(APPEND lines "${target}\t$<TARGET_FILE:${target}>")
      endif()
    endforeach()
  endif()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    kv_list_core_files_below(${child} lines)
  endforeach()
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

# Writes both lists for the folders kv_list_core_files was given.
function(kv_write_layer_files)
  get_property(dirs GLOBAL PROPERTY KV_LAYER_CHECKED_DIRS)
  set(lines "")
  foreach(dir IN LISTS dirs)
    kv_list_core_files_below(${dir} lines)
  endforeach()
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${KV_LAYER_FILES_DIR}/core-files.txt CONTENT "${content}\n")

  # An imported library names its file; an interface one (Qwt's from
  # pkg-config) the files it links, of which Qt's own are listed by their
  # targets or are no widget libraries.
  set(libraries "")
  foreach(library IN LISTS KV_WIDGET_LIBRARIES)
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${library} INTERFACE_LINK_LIBRARIES)
      list(FILTER linked INCLUDE REGEX "^/")
      list(FILTER linked EXCLUDE REGEX "/libQt5[^/]*$")
      list(APPEND libraries ${linked})
    else()
      list(APPEND libraries "$<TARGET_FILE:${library}>")
    endif()
  endforeach()
  list(JOIN libraries "\n" content)
  file(GENERATE OUTPUT ${KV_LAYER_FILES_DIR}/widget-libraries.txt CONTENT "${content}\n")
endfunction()

# Lists the files of the folders given, below the top folder, once the top
# list file has been read to its end.
function(kv_list_core_files)
  foreach(part IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY KV_LAYER_CHECKED_DIRS ${CMAKE_SOURCE_DIR}/${part})
  endforeach()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kv_write_layer_files)
endfunction()
