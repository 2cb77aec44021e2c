# What the tests and the benchmarks share: the helpers of tests/support, and
# the heap counter, which replaces the global allocation functions and so goes
# only into the executables that count.
add_library(korvanzelt_test_support INTERFACE)
target_include_directories(korvanzelt_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)

add_library(korvanzelt_alloc_counter OBJECT ${PROJECT_SOURCE_DIR}/tests/support/alloc_counter.cpp)
korvanzelt_warnings(korvanzelt_alloc_counter)
target_link_libraries(korvanzelt_alloc_counter PUBLIC korvanzelt_test_support)
