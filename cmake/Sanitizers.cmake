# One sanitizer per build tree, applied to every target.
if(KORVANZELT_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(KORVANZELT_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KORVANZELT_SANITIZER STREQUAL "fuzzer")
  # Coverage for libFuzzer on every target; only the fuzz targets link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT KORVANZELT_SANITIZER STREQUAL "")
  message(FATAL_ERROR "Unknown KORVANZELT_SANITIZER '${KORVANZELT_SANITIZER}'")
endif()
