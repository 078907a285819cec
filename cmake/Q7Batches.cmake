# Batched compilation: every library and test program is compiled from a few
# generated files that each include a batch of its sources, so the headers
# they share (gtest, the standard library, ICU) are parsed once per batch.
#
# CMake's own unity build includes sources by absolute path, which makes the
# generated files differ between two clones and defeats the compiler cache
# across them. These batch files name the sources relative to the project
# root (already an include directory), so they are the same in every clone.

# q7_batch_target(<target> <size>): replaces the target's C++ sources under
# the project root by batch files of at most <size> sources each.
function(q7_batch_target target size)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  get_target_property(_bindir ${target} BINARY_DIR)
  set(_kept "")
  set(_batched "")
  foreach(_source IN LISTS _sources)
    get_filename_component(_path "${_source}" ABSOLUTE BASE_DIR "${_dir}")
    file(RELATIVE_PATH _relative "${PROJECT_SOURCE_DIR}" "${_path}")
    file(RELATIVE_PATH _in_build "${PROJECT_BINARY_DIR}" "${_path}")
    # Generated sources stay whole: they exist only once the build made them.
    if(_path MATCHES "\\.cpp$" AND NOT _relative MATCHES "^\\.\\./" AND _in_build MATCHES "^\\.\\./")
      list(APPEND _batched "${_relative}")
    else()
      list(APPEND _kept "${_source}")
    endif()
  endforeach()
  list(LENGTH _batched _count)
  if(_count LESS 2)
    return()
  endif()
  # A batch ends after a file whose name hashes to 0 modulo the size (or at
  # twice the size): batches average the size, and a file added or removed
  # changes only the batch it falls in, so the others keep their compiler
  # cache entries and the files they were built with.
  math(EXPR _longest "2 * ${size}")
  set(_index 0)
  set(_batch_files "")
  while(_batched)
    set(_content "// Generated: one batch of ${target}'s sources.\n")
    set(_n 0)
    while(_batched)
      list(POP_FRONT _batched _file)
      string(APPEND _content "#include \"${_file}\"\n")
      math(EXPR _n "${_n} + 1")
      string(MD5 _hash "${_file}")
      string(SUBSTRING "${_hash}" 0 6 _hash)
      math(EXPR _cut "0x${_hash} % ${size}")
      if(_cut EQUAL 0 OR _n GREATER_EQUAL _longest)
        break()
      endif()
    endwhile()
    set(_batch_file "${_bindir}/${target}.batches/batch${_index}.cpp")
    file(CONFIGURE OUTPUT "${_batch_file}" CONTENT "${_content}" @ONLY)
    list(APPEND _batch_files "${_batch_file}")
    math(EXPR _index "${_index} + 1")
  endwhile()
  set_property(TARGET ${target} PROPERTY SOURCES ${_kept} ${_batch_files})
endfunction()

# q7_batch_all_targets(<size>): batches every library and program defined in
# this directory and below.
function(q7_batch_all_targets size)
  set(_dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  while(_dirs)
    list(POP_FRONT _dirs _d)
    get_property(_targets DIRECTORY "${_d}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      get_target_property(_type ${_t} TYPE)
      if(_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
        q7_batch_target(${_t} ${size})
      endif()
    endforeach()
    get_property(_sub DIRECTORY "${_d}" PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_sub})
  endwhile()
endfunction()
