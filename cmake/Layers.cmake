# Each layer below the form (system, services, platform, editor, widgets) is
# a library that sees its own folder and the folders of the libraries it
# links, never the repository's root, so that an #include that crosses the
# layout ("editor/RichEdit.h" in services/) names no file and fails to
# build. Headers keep their "folder/Name.h" form: the include directory of
# a layer is a directory in the build tree that holds one link, named as the
# folder, to the folder.
function(tovik_layer target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
