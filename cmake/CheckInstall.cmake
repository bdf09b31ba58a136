# Installs the build into a fresh prefix and checks that the program and the Linux module are
# there and that the installed program runs.
# cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB_RECURSE program "${PREFIX}/bin/venthra")
file(GLOB_RECURSE module "${PREFIX}/lib*/venthra/Quorvil.so")
if(NOT program OR NOT module)
  message(FATAL_ERROR "installed: program '${program}', module '${module}'")
endif()
execute_process(COMMAND "${program}" --version RESULT_VARIABLE ran OUTPUT_VARIABLE version)
if(NOT ran EQUAL 0 OR NOT version MATCHES "^venthra ")
  message(FATAL_ERROR "the installed venthra --version gave ${ran}: ${version}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
