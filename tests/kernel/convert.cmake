# Tests of row-format conversion and colour matching. The plain forms and the
# fast kernels are compiled in as well, so that each build of a kernel
# (baseline and AVX2) can be compared with the plain form directly.
file(GLOB QX_KERNEL_CONVERT_TESTS CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/test_convert*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/test_match*.cpp)
set(QX_KERNEL_CONVERT_UNITS convert/convert_plain convert/convert_color convert/convert_gray convert/convert_index match/match_search)
list(TRANSFORM QX_KERNEL_CONVERT_UNITS PREPEND ${PROJECT_SOURCE_DIR}/kernel/)
list(TRANSFORM QX_KERNEL_CONVERT_UNITS APPEND .cpp)
add_executable(test_kernel_convert ${QX_KERNEL_CONVERT_TESTS} ${QX_KERNEL_CONVERT_UNITS})
target_include_directories(test_kernel_convert PRIVATE ${PROJECT_SOURCE_DIR}/kernel)
target_link_libraries(test_kernel_convert PRIVATE qxtest_support qxkrn GTest::gtest_main)
gtest_discover_tests(test_kernel_convert DISCOVERY_MODE PRE_TEST)
