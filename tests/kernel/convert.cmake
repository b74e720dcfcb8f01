# Tests of row-format conversion and colour matching. The plain conversion
# form is compiled in as well, so that the fast kernels can be compared
# with it.
file(GLOB QX_KERNEL_CONVERT_TESTS CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/test_convert*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/test_match*.cpp)
add_executable(test_kernel_convert ${QX_KERNEL_CONVERT_TESTS} ${PROJECT_SOURCE_DIR}/kernel/convert_plain.cpp)
target_include_directories(test_kernel_convert PRIVATE ${PROJECT_SOURCE_DIR}/kernel)
target_link_libraries(test_kernel_convert PRIVATE qxtest_support qxkrn GTest::gtest_main)
gtest_discover_tests(test_kernel_convert DISCOVERY_MODE PRE_TEST)
