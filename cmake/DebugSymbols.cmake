# Run by CPack before it packs the staged tree: strips the programs as
# Debian's dh_strip does and packs their debug information apart, into
# <name>-dbgsym_<version>_<arch>.ddeb beside the package, where gdb finds it
# by the build id.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(name "${CPACK_PACKAGE_NAME}")
set(dbgsym "${CPACK_TOPLEVEL_DIRECTORY}/${name}-dbgsym")
file(REMOVE_RECURSE "${dbgsym}")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(GLOB programs "${stage}/usr/bin/*")
set(build_ids)
foreach(program IN LISTS programs)
  execute_process(COMMAND readelf -n "${program}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "no build id in ${program}")
  endif()
  list(APPEND build_ids "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  set(debug_dir "${dbgsym}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}")
  set(debug_file "${debug_dir}/${CMAKE_MATCH_2}.debug")
  file(MAKE_DIRECTORY "${debug_dir}")
  execute_process(COMMAND objcopy --only-keep-debug --compress-debug-sections "${program}" "${debug_file}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND objcopy "--add-gnu-debuglink=${debug_file}" "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The debug package's documentation is the main package's.
file(MAKE_DIRECTORY "${dbgsym}/usr/share/doc" "${dbgsym}/DEBIAN")
file(CREATE_LINK "${name}" "${dbgsym}/usr/share/doc/${name}-dbgsym" SYMBOLIC)
list(JOIN build_ids " " build_ids)
file(WRITE "${dbgsym}/DEBIAN/control" "\
Package: ${name}-dbgsym
Source: ${name}
Version: ${CPACK_PACKAGE_VERSION}
Architecture: ${arch}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Section: debug
Priority: optional
Depends: ${name} (= ${CPACK_PACKAGE_VERSION})
Auto-Built-Package: debug-symbols
Build-Ids: ${build_ids}
Description: debug symbols for ${name}
")
file(GLOB_RECURSE debug_files RELATIVE "${dbgsym}" "${dbgsym}/usr/lib/*")
set(md5sums "")
foreach(file IN LISTS debug_files)
  file(MD5 "${dbgsym}/${file}" sum)
  string(APPEND md5sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${dbgsym}/DEBIAN/md5sums" "${md5sums}")
execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${dbgsym}"
                        "${CPACK_PACKAGE_DIRECTORY}/${name}-dbgsym_${CPACK_PACKAGE_VERSION}_${arch}.ddeb"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
