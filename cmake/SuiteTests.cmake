# suite_add_tests(<tests-dir> LIBS <libs...> [ENV <name=value>...])
# Every <name>_test.cpp in the folder becomes one test program, so that a
# failing or unfinished test file never keeps the others from building.
function(suite_add_tests dir)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV;EXTRA_SOURCES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(name ${src} NAME_WE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" prefix "${rel}")
    set(target ${prefix}_${name})
    add_executable(${target} ${src} ${ARG_EXTRA_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${dir})
    target_compile_definitions(${target} PRIVATE SUITE_TEST_DATA_DIR="${dir}/data" SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(ARG_ENV)
      # The environment is given by running the program through "cmake -E env",
      # which takes any number of NAME=VALUE words, for discovery and for the runs.
      set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${ARG_ENV}")
    endif()
    set(properties TIMEOUT 600)
    if(name MATCHES "_program_test$")
      # A whole-program test drives the real program with clicks and waits
      # under a virtual display; it runs alone, so a loaded machine does not
      # outpace its waits.
      list(APPEND properties RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endforeach()
endfunction()
