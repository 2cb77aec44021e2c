# korvanzelt_layer(TARGET FOLDER): gives TARGET the include root of its layer.
# The root holds only the layer's own folder, so "#include "FOLDER/x.h"" resolves
# for the layer itself and for the targets that link it, and a layer's headers
# are out of reach of every layer below it: including a higher layer fails to
# build.
function(korvanzelt_layer target folder)
  cmake_path(GET folder FILENAME name)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()
