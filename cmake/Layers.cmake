# Each layer below the form (system, services, the folders of platform,
# editor and its long-line styling, widgets) is a library that sees its own
# folder and the folders of the libraries it links, never the repository's
# root, so that an #include that crosses the layout ("editor/RichEdit.h" in
# services/) names no file and fails to build. An #include names a header by
# its path from the repository's root ("platform/dialogs/Interaction.h"):
# the include directory of a layer is a directory in the build tree that
# holds that path, as folders up to one link to the layer's folder. A
# folder inside a layer's folder (editor/longlines/) is seen through that
# link too, and is a layer of its own that the outer one links.
function(tovik_layer target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
