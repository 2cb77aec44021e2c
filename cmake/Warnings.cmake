# Warning flags for the project's own targets.
set(KORVANZELT_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wcast-align -Wnull-dereference -Wimplicit-fallthrough)
if(KORVANZELT_WERROR)
  list(APPEND KORVANZELT_WARNING_FLAGS -Werror)
endif()

function(korvanzelt_warnings target)
  target_compile_options(${target} PRIVATE ${KORVANZELT_WARNING_FLAGS})
endfunction()
